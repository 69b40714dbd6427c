// Inboxer in-process with a fault seam at the points where it changes the disk:
// every file-system write, truncation, rename, unlink, creation, open for writing
// and flush and every registry commit. Placed beside an Inboxer.ini and run with
// Inboxer's arguments; or, with TAV_FAULT_PROGRAM=tavdlx, the download manager with
// its own. The environment says what happens at the points:
//   TAV_FAULT_MODE=count   nothing; the number of points goes to standard error
//                          as "points: N" when the run is over;
//   TAV_FAULT_MODE=list    the same, and each point as it passes ("N call path");
//   TAV_FAULT_MODE=kill    the process ends at point TAV_FAULT_AT (from 1), before
//                          making the call, with exit code 86, as a kill -9 would;
//   TAV_FAULT_MODE=fail    the call at point TAV_FAULT_AT fails as on a full disk;
//   TAV_FAULT_MODE=full    every creation, write and flush whose path holds
//                          TAV_FAULT_PATH fails as on a full disk (the disk of
//                          those files is full; the rest, the log's, is not).
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/inboxer_main.h"
#include "framework/platform/file_system.h"
#include "tav/platform/text.h"
#include "tests/support/faulty_file_system.h"
#include "tools/tavdlx/tavdlx_main.h"

namespace {

using MRTTAV::platform::FileOp;
using MRTTAV::platform::FileSystem;
using MRTTAV::platform::Status;

constexpr int kKilledExit = 86;

class FaultPoints final : public MRTTAV::testing::CheckedFileSystem {
 public:
  enum class Mode { kCount, kList, kKill, kFail, kFull };
  FaultPoints(Mode mode, long at, std::string full_path)
      : CheckedFileSystem(FileSystem::Real()),
        mode_(mode),
        at_(at),
        full_path_(std::move(full_path)) {}

  long points() const { return points_.load(); }

  Status Check(FileOp op, std::string_view path, std::string_view /*more*/) override {
    if (op == FileOp::kOpenDatabase) return Status();  // opens change nothing on disk
    const long point = ++points_;
    if (mode_ == Mode::kFull) {
      const bool fills = op == FileOp::kCreateFolder || op == FileOp::kCreateFile ||
                         op == FileOp::kOpenFile || op == FileOp::kWrite || op == FileOp::kSync;
      if (!fills || path.find(full_path_) == std::string_view::npos) return Status();
      return Status::NoSpace(MRTTAV::platform::DescribeFileOp(op, path) +
                           ": No space left on device");
    }
    if (mode_ == Mode::kList) {
      std::fprintf(stderr, "%ld %s\n", point, MRTTAV::platform::DescribeFileOp(op, path).c_str());
    }
    if (mode_ == Mode::kCount || mode_ == Mode::kList || point != at_) return Status();
    if (mode_ == Mode::kKill) _exit(kKilledExit);
    return Status::NoSpace(MRTTAV::platform::DescribeFileOp(op, path) + ": No space left on device");
  }

 private:
  const Mode mode_;
  const long at_;
  const std::string full_path_;
  std::atomic<long> points_{0};
};

}  // namespace

int main(int argc, char** argv) {
  const char* mode_text = std::getenv("TAV_FAULT_MODE");
  const char* at_text = std::getenv("TAV_FAULT_AT");
  const std::string mode_name = mode_text != nullptr ? mode_text : "count";
  FaultPoints::Mode mode = FaultPoints::Mode::kCount;
  if (mode_name == "list") mode = FaultPoints::Mode::kList;
  if (mode_name == "kill") mode = FaultPoints::Mode::kKill;
  if (mode_name == "fail") mode = FaultPoints::Mode::kFail;
  if (mode_name == "full") mode = FaultPoints::Mode::kFull;
  const char* full_path = std::getenv("TAV_FAULT_PATH");
  static FaultPoints points(mode, at_text != nullptr ? std::atol(at_text) : 0,
                            full_path != nullptr ? full_path : "");
  MRTTAV::platform::ScopedFileSystem scope(points);
  const char* program = std::getenv("TAV_FAULT_PROGRAM");
  int exit_code;
  if (program != nullptr && std::string(program) == "tavdlx") {
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(MRTTAV::platform::Utf8ToWide(argv[i]));
    exit_code = MRTTAV::tavdlx::TavdlxMain(arguments, stdout, stderr);
  } else {
    exit_code = MRTTAV::InboxerMain(argc, argv);
  }
  std::fflush(stdout);
  std::fprintf(stderr, "points: %ld\n", points.points());
  return exit_code;
}
