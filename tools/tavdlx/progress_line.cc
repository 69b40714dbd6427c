/*
 * Draws one file's transfer progress as a terminal line rewritten in place with a carriage return.
 * Update always stores the latest counts but prints at most once per refresh interval. Finish
 * prints the stored counts once more, ends the line and drops the output, so any later call prints
 * nothing.
 */
#include "tools/tavdlx/progress_line.h"

#include "tav/platform/text.h"

namespace MRTTAV::tavdlx {
namespace {

constexpr auto kRefresh = std::chrono::milliseconds(200);

}  // namespace

std::string FormatBytes(int64_t bytes) {
  char text[32];
  // Example: 1536 gives "1.5 KB", and 3 MiB gives "3.0 MB".
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
  } else if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1048576.0);
  }
  return text;
}

std::string FormatDuration(int64_t seconds) {
  char text[32];
  // Example: 3725 seconds gives "1:02:05", and 65 gives "1:05".
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

ProgressLine::ProgressLine(std::FILE* out, std::wstring name)
    : out_(out),
      name_(platform::WideToUtf8(name)),
      start_(std::chrono::steady_clock::now()),
      last_(start_ - kRefresh) {}

bool ProgressLine::Update(int64_t done, int64_t total) {
  done_ = done;
  total_ = total;
  const auto now = std::chrono::steady_clock::now();
  // Without an output the counts are still kept, though Finish then prints nothing.
  if (out_ == nullptr || now - last_ < kRefresh) return true;
  last_ = now;
  Print(done, total);
  return true;
}

void ProgressLine::Print(int64_t done, int64_t total) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double rate = seconds > 0 ? done / seconds : 0;
  std::string line = name_ + ": " + FormatBytes(done);
  if (total >= 0) line += " of " + FormatBytes(total);
  line += ", " + FormatBytes(static_cast<int64_t>(rate)) + "/s";
  // An unknown total (-1) or a count past it shows no time left, and a zero rate would divide by
  // zero.
  if (total >= done && rate > 0) {
    line += ", " + FormatDuration(static_cast<int64_t>((total - done) / rate)) + " left";
  }
  // Padding to 78 columns blanks what a longer earlier line left behind.
  std::fprintf(out_, "\r%-78s", line.c_str());
  std::fflush(out_);
}

void ProgressLine::Finish() {
  if (out_ == nullptr) return;
  Print(done_, total_);
  std::fputc('\n', out_);
  std::fflush(out_);
  out_ = nullptr;
}

}  // namespace MRTTAV::tavdlx
