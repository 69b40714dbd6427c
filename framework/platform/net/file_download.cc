#include "tav/platform/file_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/platform/files/fd_io.h"
#include "framework/platform/file_system.h"
#include "framework/platform/net/http.h"
#include "tav/platform/files.h"

namespace MRTTAV::platform {
namespace {

constexpr char kUserAgent[] = "MiratDownloadMgr";

// The value of a header line of the raw headers (name in lower case); empty when
// missing.
std::string HeaderValue(const std::string& headers, const std::string& name) {
  std::string lower;
  lower.reserve(headers.size());
  for (char c : headers) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return {};
  size_t begin = at + name.size() + 3;
  const size_t end = lower.find("\r\n", begin);
  while (begin < end && lower[begin] == ' ') ++begin;
  return lower.substr(begin, end - begin);
}

// "bytes first-last/total": first and total (-1 for "*" or anything unreadable).
bool ParseContentRange(const std::string& value, int64_t* first, int64_t* total) {
  long long a = 0;
  long long b = 0;
  char rest[32] = {};
  if (std::sscanf(value.c_str(), "bytes %lld-%lld/%31s", &a, &b, rest) != 3) return false;
  *first = a;
  char* end = nullptr;
  const long long t = std::strtoll(rest, &end, 10);
  *total = end != rest && *end == '\0' ? t : -1;
  return true;
}

int64_t ContentLength(const std::string& headers) {
  const std::string value = HeaderValue(headers, "content-length");
  char* end = nullptr;
  const long long length = std::strtoll(value.c_str(), &end, 10);
  return !value.empty() && *end == '\0' && length >= 0 ? length : -1;
}

// Writes the body into the file, opened in its folder: appended after a 206, from
// the start after a 200, never beyond the bound.
class FileSink : public HttpResponseHandler {
 public:
  FileSink(std::string shown, std::unique_ptr<WritableFile>& file, int64_t offset,
           uint64_t max_bytes, const DownloadProgress& progress)
      : shown_(std::move(shown)),
        file_(file),
        offset_(offset),
        max_bytes_(max_bytes),
        progress_(progress) {}

  bool OnResponse(int status, const std::string& headers) override {
    status_ = status;
    int64_t first = -1;
    if (status == 206 && offset_ > 0 &&
        ParseContentRange(HeaderValue(headers, "content-range"), &first, &total_) &&
        first == offset_) {
      resumed_ = true;
    } else if (status == 200) {
      offset_ = 0;
      total_ = ContentLength(headers);
    } else {
      return status == 416;  // nothing left to send: handled by the caller
    }
    if (total_ >= 0 && static_cast<uint64_t>(total_) > max_bytes_) return TooLarge();
    // Written at its end: after the part there, or from the start once emptied.
    Status ready;
    if (file_ == nullptr) {
      ready = FileSystem::Current().OpenFile(shown_, OpenMode::kAppend, 0644, &file_);
    }
    if (ready.ok() && !resumed_) ready = file_->Truncate(0);
    if (!ready.ok()) {
      error_ = "cannot write " + shown_ + ": " + ready.message();
      return false;
    }
    done_ = offset_;
    return !progress_ || progress_(done_, total_);
  }

  bool OnBody(std::string_view bytes) override {
    if (file_ == nullptr) return true;
    if (static_cast<uint64_t>(done_) + bytes.size() > max_bytes_) return TooLarge();
    if (const Status written = file_->Append(bytes); !written.ok()) {
      error_ = "cannot write " + shown_ + ": " + written.message();
      return false;
    }
    done_ += static_cast<int64_t>(bytes.size());
    return !progress_ || progress_(done_, total_);
  }

  int status_ = 0;
  bool resumed_ = false;
  bool too_large_ = false;
  int64_t total_ = -1;
  std::string error_;

 private:
  bool TooLarge() {
    too_large_ = true;
    error_ = "the server sends more than the " + std::to_string(max_bytes_) + " bytes announced";
    return false;
  }

  std::string shown_;
  std::unique_ptr<WritableFile>& file_;
  int64_t offset_;
  uint64_t max_bytes_;
  const DownloadProgress& progress_;
  int64_t done_ = 0;
};

int64_t OpenedSize(const std::unique_ptr<WritableFile>& file) {
  struct stat st;
  return file != nullptr && fstat(file->descriptor(), &st) == 0 ? static_cast<int64_t>(st.st_size)
                                                                 : 0;
}

}  // namespace

FileDownloadResult DownloadToFile(const std::string& url, const std::wstring& path,
                                  uint64_t max_bytes, const DownloadProgress& progress) {
  FileDownloadResult result;
  const std::string native = NativePath(path);
  if (native.empty()) {
    result.error = "the file name cannot be used";
    return result;
  }
  // The partial file of an earlier attempt, if any: opened where it lies, never
  // through a link, and measured as opened.
  std::unique_ptr<WritableFile> file;
  const Status opened =
      FileSystem::Current().OpenFile(native, OpenMode::kAppendExisting, 0644, &file);
  const bool none_yet = opened.code() == StatusCode::kNotFound &&
                        IsFolder(FromNativePath(fd_io::FolderOf(native)));
  if (!opened.ok() && !none_yet) {
    result.error = opened.message();
    return result;
  }
  int64_t offset = OpenedSize(file);
  if (static_cast<uint64_t>(offset) > max_bytes) offset = 0;  // not this file: start again
  HttpRequest request;
  request.url = url;
  request.user_agent = kUserAgent;
  if (offset > 0) request.headers.push_back("Range: bytes=" + std::to_string(offset) + "-");
  FileSink sink(native, file, offset, max_bytes, progress);
  const HttpResult exchange = PerformHttpRequest(request, sink);
  result.status = exchange.status;
  result.resumed = sink.resumed_;
  result.too_large = sink.too_large_;
  result.size = OpenedSize(file);
  // A 416 to a range request means the partial file is already whole.
  const bool whole_already = exchange.status == 416 && offset > 0;
  result.ok = exchange.outcome == HttpOutcome::kCompleted &&
              (exchange.status == 200 || exchange.status == 206 || whole_already);
  result.over_tls = result.ok && url.rfind("https://", 0) == 0;
  if (!result.ok) {
    if (!sink.error_.empty()) {
      result.error = sink.error_;
    } else if (!exchange.error.empty()) {
      result.error = exchange.error;
    } else {
      result.error = "the server answered " + std::to_string(exchange.status);
    }
  }
  return result;
}

}  // namespace MRTTAV::platform
