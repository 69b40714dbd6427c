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
#include "framework/platform/registry/registry_files.h"
#include "tav/platform/text.h"
#include "tests/support/faulty_file_system.h"
#include "tools/tavdlx/tavdlx_main.h"

namespace {

using MRTTAV::platform::FileOp;
using MRTTAV::platform::FileSystem;
using MRTTAV::platform::RegistryFileOp;
using MRTTAV::platform::RegistryFiles;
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
    const bool fills = op == FileOp::kCreateFolder || op == FileOp::kCreateFile ||
                       op == FileOp::kOpenFile || op == FileOp::kWrite || op == FileOp::kSync;
    return Mark(fills, path, MRTTAV::platform::DescribeFileOp(op, path));
  }

  // A registry commit: a point of its own kind, counted with the file calls.
  Status CommitPoint(std::string_view path) {
    return Mark(/*fills=*/false, path,
                MRTTAV::platform::DescribeRegistryFileOp(RegistryFileOp::kCommitDatabase, path));
  }

 private:
  // `fills`: the call takes room on the disk. `call` names it as its messages do.
  Status Mark(bool fills, std::string_view path, const std::string& call) {
    const long point = ++points_;
    if (mode_ == Mode::kFull) {
      if (!fills || path.find(full_path_) == std::string_view::npos) return Status();
      return Status::NoSpace(call + ": No space left on device");
    }
    if (mode_ == Mode::kList) std::fprintf(stderr, "%ld %s\n", point, call.c_str());
    if (mode_ == Mode::kCount || mode_ == Mode::kList || point != at_) return Status();
    if (mode_ == Mode::kKill) _exit(kKilledExit);
    return Status::NoSpace(call + ": No space left on device");
  }

  const Mode mode_;
  const long at_;
  const std::string full_path_;
  std::atomic<long> points_{0};
};

// The registry's database files, with every commit a point of `points`.
class RegistryFaultPoints final : public RegistryFiles {
 public:
  explicit RegistryFaultPoints(FaultPoints& points) : points_(points) {}

  Status OpenDatabase(const std::string& path, bool create, sqlite3** db) override {
    return real_.OpenDatabase(path, create, db);  // opens change nothing on disk
  }
  Status CommitDatabase(const std::string& path, sqlite3_stmt* commit) override {
    Status fault = points_.CommitPoint(path);
    return fault.ok() ? real_.CommitDatabase(path, commit) : fault;
  }

 private:
  RegistryFiles& real_ = RegistryFiles::Real();
  FaultPoints& points_;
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
  static RegistryFaultPoints registry(points);
  MRTTAV::platform::ScopedFileSystem scope(points);
  MRTTAV::platform::ScopedRegistryFiles registry_scope(registry);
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
