// The other process of the platform and base tests.
//
//   tav_probe hold-file <path>   opens <path> with no sharing, then
//   tav_probe hold-lock <name>   takes the named lock, then
//       prints "held" (or "busy" when it could not) and keeps it until its
//       standard input ends.
//   tav_probe record <file> [--gate <fifo>] [--exit <code>]
//       waits until <fifo> (when given) has been opened and closed by a writer,
//       writes its arguments (argv[0] first) and its working folder, one per line,
//       to <file>, and exits with <code> (default 0). With --streams it adds what
//       its standard input, output and error are, and whether it leads a session
//       of its own ("own session") or not ("caller's session").
// Started with argv[0] "MiratDownloadMgr" it plays the download manager: it records
// into "dlx_args.txt" beside its executable, taking --gate and --exit from its
// arguments.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tav/platform/files.h"
#include "tav/platform/named_lock.h"
#include "tav/platform/text.h"

namespace {

using namespace MRTTAV::platform;

void WaitForInputEnd() {
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
}

int Report(bool held) {
  std::puts(held ? "held" : "busy");
  std::fflush(stdout);
  WaitForInputEnd();
  return held ? 0 : 3;
}

std::string OptionValue(const std::vector<std::string>& args, const std::string& option) {
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == option) return args[i + 1];
  }
  return {};
}

std::string Streams() {
  std::string text;
  for (const char* fd : {"0", "1", "2"}) {
    char target[PATH_MAX];
    const ssize_t length = readlink((std::string("/proc/self/fd/") + fd).c_str(), target, sizeof target - 1);
    text += (length > 0 ? std::string(target, static_cast<size_t>(length)) : "closed") + "\n";
  }
  text += getsid(0) == getpid() ? "own session\n" : "caller's session\n";
  return text;
}

int Record(const std::string& file, const std::vector<std::string>& args) {
  std::string gate = OptionValue(args, "--gate");
  if (!gate.empty()) {
    int fd = open(gate.c_str(), O_RDONLY);
    char buffer[64];
    while (fd >= 0 && read(fd, buffer, sizeof buffer) > 0) {
    }
    if (fd >= 0) close(fd);
  }
  char cwd[PATH_MAX];
  std::string text;
  for (const auto& arg : args) text += arg + "\n";
  text += std::string(getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
  if (std::find(args.begin(), args.end(), "--streams") != args.end()) text += Streams();
  // Renamed into place, so that a reader sees all of it or nothing.
  WriteFileAtomically(Utf8ToWide(file), text);
  std::string code = OptionValue(args, "--exit");
  return code.empty() ? 0 : std::atoi(code.c_str());
}

std::string ExecutableFolder() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string full(path, static_cast<size_t>(length));
  return full.substr(0, full.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args[0] == "MiratDownloadMgr") return Record(ExecutableFolder() + "/dlx_args.txt", args);
  if (args.size() >= 3 && args[1] == "hold-file") {
    ExclusiveFile file;
    return Report(file.Open(Utf8ToWide(args[2]), ExclusiveFile::Mode::kAppendAlways).ok());
  }
  if (args.size() >= 3 && args[1] == "hold-lock") {
    NamedLock lock(Utf8ToWide(args[2]));
    return Report(lock.TryAcquire());
  }
  if (args.size() >= 3 && args[1] == "record") {
    std::vector<std::string> rest(args.begin(), args.end());
    return Record(args[2], rest);
  }
  std::fprintf(stderr, "usage: tav_probe hold-file|hold-lock|record ...\n");
  return 2;
}
