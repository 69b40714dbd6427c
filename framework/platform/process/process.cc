/*
 * Starts child processes with posix_spawn, waits for them or gives them up, and splits
 * Windows-style command lines. Start turns the wide path, folder and arguments into UTF-8, opens
 * the optional log, and has a SpawnSetup redirect the standard streams, close every other
 * descriptor and reset signals before spawning. It then opens a pidfd for the child. Wait polls
 * that pidfd for a bounded wait and reaps the child with waitpid, while Detach hands the reaping
 * to a detached thread. Both reset the shared pid_ and pidfd_ to -1, after which Start may run
 * again. ShellOpen builds on these to launch xdg-open detached.
 */
#include "framework/platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "framework/platform/file_system.h"
#include "tav/platform/files.h"
#include "tav/platform/text.h"

// Passed to posix_spawn so that the child gets this process's environment.
extern char** environ;

namespace MRTTAV::platform {
namespace {

constexpr char kShellOpenProgram[] = "xdg-open";
constexpr char kNullDevice[] = "/dev/null";

// The log a child writes to, open in this process only while the child starts.
class LogDescriptor {
 public:
  // Close-on-exec here; the child's copies on its standard output and error are not.
  bool Open(const std::string& path) {
    // An empty path fails without touching the file system. 0600 is the mode a newly created log
    // gets.
    return !path.empty() &&
           FileSystem::Current().OpenFile(path, OpenMode::kAppend, 0600, &file_).ok();
  }
  // -1 when Open failed or was never called; Redirect then sends the child's output to /dev/null.
  int fd() const { return file_ != nullptr ? file_->descriptor() : -1; }

 private:
  std::unique_ptr<WritableFile> file_;
};

// posix_spawn's settings, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // `log_fd` is the open log for ChildStreams::kLogFile, or -1.
  bool Prepare(const std::string& working_folder, ChildStreams streams, int log_fd) {
    sigset_t empty;
    sigset_t defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so each of these is reset to its default action
    // in the child.
    for (int signal : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) {
      sigaddset(&defaults, signal);
    }
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A new session detaches the child from the caller's controlling terminal.
    if (streams == ChildStreams::kDetached) flags |= POSIX_SPAWN_SETSID;
    // The streams are set before the other descriptors go, the log's among them.
    return Redirect(streams, log_fd) &&
           posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0 &&
           (working_folder.empty() ||
            posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str()) == 0) &&
           posix_spawnattr_setsigmask(&attributes, &empty) == 0 &&
           posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
           posix_spawnattr_setflags(&attributes, flags) == 0;
  }

 private:
  bool Redirect(ChildStreams streams, int log_fd) {
    // kInherited adds no stream actions, but descriptors above standard error are still closed by
    // Prepare.
    if (streams == ChildStreams::kInherited) return true;
    const bool input = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, kNullDevice,
                                                        O_RDONLY, 0) == 0;
    const bool output =
        log_fd >= 0
            ? posix_spawn_file_actions_adddup2(&actions, log_fd, STDOUT_FILENO) == 0
            : posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, kNullDevice, O_WRONLY, 0) == 0;
    // File actions run in order, so standard error duplicates the already redirected standard
    // output and both reach the same log or /dev/null.
    return input && output &&
           posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO) == 0;
  }
};

// UTF-8 arguments; false when one holds a NUL and so cannot be passed.
bool NativeArguments(const std::vector<std::wstring>& argv, std::vector<std::string>* out) {
  for (const auto& argument : argv) {
    // A NUL would end the C string early and silently cut the argument short.
    if (argument.find(L'\0') != std::wstring::npos) return false;
    out->push_back(WideToUtf8(argument));
  }
  return true;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by signal 9 gives 128 + 9 = 137, the same code a shell reports.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits until the descriptor reports the child's end or the time is up.
bool PollEnded(int pidfd, int timeout_ms) {
  // The deadline is fixed once, so retries after EINTR do not restart the full timeout.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    struct pollfd item = {pidfd, POLLIN, 0};
    // A deadline already passed gives 0, which makes poll return at once.
    int ready = poll(&item, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready > 0) return true;
    // A timeout, or any error other than an interrupt, reports false, and Wait then returns
    // kTimedOut.
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace

ChildProcess::~ChildProcess() { Detach(); }

bool ChildProcess::Start(const std::wstring& executable, const std::vector<std::wstring>& argv,
                         const std::wstring& working_folder, bool search_path) {
  ChildSetup setup;
  setup.working_folder = working_folder;
  setup.search_path = search_path;
  return Start(executable, argv, setup);
}

bool ChildProcess::Start(const std::wstring& executable, const std::vector<std::wstring>& argv,
                         const ChildSetup& child) {
  // argv[0] is required. A positive pid_ means this object still holds a child.
  if (pid_ > 0 || argv.empty()) return false;
  std::string program = NativePath(executable);
  const std::wstring& working_folder = child.working_folder;
  std::string folder = working_folder.empty() ? std::string() : NativePath(working_folder);
  std::vector<std::string> arguments;
  // An empty conversion of the program path, or of a folder that was given, fails the start.
  if (program.empty() || (!working_folder.empty() && folder.empty()) ||
      !NativeArguments(argv, &arguments)) {
    return false;
  }
  std::vector<char*> pointers;
  // The pointers point into `arguments`, which stays alive in this scope until the spawn has run.
  for (auto& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  LogDescriptor log;
  // A log that fails to open leaves fd() at -1.
  if (child.streams == ChildStreams::kLogFile && !child.log_file.empty()) {
    log.Open(NativePath(child.log_file));
  }
  SpawnSetup setup;
  // `log` stays open until Start returns, which covers the spawn. Its own descriptor is
  // close-on-exec, so only the child's dup2 copies survive.
  if (!setup.Prepare(folder, child.streams, log.fd())) return false;
  pid_t pid = -1;
  int result = child.search_path ? posix_spawnp(&pid, program.c_str(), &setup.actions,
                                                &setup.attributes, pointers.data(), environ)
                                 : posix_spawn(&pid, program.c_str(), &setup.actions,
                                               &setup.attributes, pointers.data(), environ);
  // posix_spawn returns an error number rather than setting errno.
  if (result != 0) return false;
  pid_ = pid;
  // Through syscall: some C libraries declare pidfd_open without C linkage.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));  // -1 on old kernels: Wait polls
  return true;
}

ChildProcess::WaitResult ChildProcess::Wait(int timeout_ms, int* exit_code) {
  if (pid_ <= 0) return WaitResult::kFailed;
  const bool bounded = timeout_ms >= 0;
  // With a pidfd, a bounded wait sleeps in poll, and the WNOHANG waitpid below then finds the
  // ended child. Without a pidfd, the loop checks waitpid every 5 ms until the deadline. A timeout
  // keeps pid_, so Wait or Detach can follow.
  if (bounded && pidfd_ >= 0 && !PollEnded(pidfd_, timeout_ms)) return WaitResult::kTimedOut;
  // Read only when `bounded`, because only WNOHANG can make waitpid return 0.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid_, &status, bounded ? WNOHANG : 0);
    if (done == pid_) break;
    // Any error other than an interrupt gives the child up through Detach, which clears pid_ and
    // pidfd_.
    if (done < 0 && errno != EINTR) {
      Detach();
      return WaitResult::kFailed;
    }
    if (done == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return WaitResult::kTimedOut;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (pidfd_ >= 0) close(pidfd_);
  // Once cleared, Detach and the destructor do nothing, and Start accepts a new child.
  pid_ = pidfd_ = -1;
  *exit_code = ExitCodeOf(status);
  return WaitResult::kExited;
}

void ChildProcess::Detach() {
  if (pid_ <= 0) return;
  if (pidfd_ >= 0) close(pidfd_);
  const pid_t pid = pid_;
  pid_ = pidfd_ = -1;
  try {
    // The pid is captured by value because the members are already reset. The thread blocks in
    // waitpid, retrying on interrupts, until it reaps the child.
    std::thread([pid] {
      int status;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::exception&) {
    // No thread to spare (std::system_error) or no memory for one: the child
    // stays a zombie until this process ends.
  }
}

namespace {

// The program name: up to the closing quote when it starts with one, else up to
// the first blank or tab; backslashes are plain characters in it.
std::wstring TakeProgramName(std::wstring_view line, size_t* i) {
  // The caller passes only a non-empty line.
  if (line[0] == L'"') {
    size_t close = line.find(L'"', 1);
    // With no closing quote, the rest of the line is the program name: `"a b` gives `a b` and no
    // further arguments.
    if (close == std::wstring_view::npos) {
      *i = line.size();
      return std::wstring(line.substr(1));
    }
    *i = close + 1;
    return std::wstring(line.substr(1, close - 1));
  }
  // For `C:\x\y.exe -v` this gives `C:\x\y.exe`, with `*i` left at the blank.
  size_t end = line.find_first_of(L" \t");
  *i = end == std::wstring_view::npos ? line.size() : end;
  return std::wstring(line.substr(0, *i));
}

// A run of backslashes at `*i`, with the quote that may follow it.
void TakeBackslashes(std::wstring_view line, size_t* i, std::wstring* current) {
  // For three backslashes and a quote, count is 3: one backslash is kept and the odd one makes the
  // quote literal, moving `*i` past all four. For two backslashes and a quote, one backslash is
  // kept and the quote is left to toggle quoting. For `a\\b` both backslashes are kept.
  size_t run = line.find_first_not_of(L'\\', *i);
  size_t count = (run == std::wstring_view::npos ? line.size() : run) - *i;
  bool before_quote = run != std::wstring_view::npos && line[run] == L'"';
  current->append(before_quote ? count / 2 : count, L'\\');
  *i += count;
  if (before_quote && count % 2 == 1) {
    *current += L'"';
    ++*i;
  }
}

}  // namespace

std::vector<std::wstring> SplitWindowsCommandLine(std::wstring_view line) {
  std::vector<std::wstring> arguments;
  if (line.empty()) return arguments;
  size_t i = 0;
  arguments.push_back(TakeProgramName(line, &i));
  bool in_argument = false;
  bool quoted = false;
  std::wstring current;
  while (i < line.size()) {
    const wchar_t c = line[i];
    // in_argument stays false across a run of blanks, so repeated blanks add no empty arguments.
    if ((c == L' ' || c == L'\t') && !quoted) {
      if (in_argument) arguments.push_back(current);
      current.clear();
      in_argument = false;
      ++i;
      continue;
    }
    // A quote also starts an argument, which is why `""` yields an empty one.
    in_argument = true;
    if (c == L'\\') {
      TakeBackslashes(line, &i, &current);
    } else if (c == L'"' && quoted && i + 1 < line.size() && line[i + 1] == L'"') {
      current += L'"';
      quoted = false;
      i += 2;
    } else if (c == L'"') {
      quoted = !quoted;
      ++i;
    } else {
      current += c;
      ++i;
    }
  }
  // The last argument ends at the end of the line, even when it is still inside a quoted part.
  if (in_argument) arguments.push_back(current);
  return arguments;
}

void ShellOpen(const std::wstring& target, const std::wstring& folder) {
  ChildProcess opener;
  // The name goes back to a wide string because Start converts it to the native form again.
  const std::wstring program = FromNativePath(kShellOpenProgram);
  ChildSetup setup;
  // Anything that is not a folder leaves the child in the caller's working folder.
  setup.working_folder = IsFolder(folder) ? folder : std::wstring();
  setup.search_path = true;
  // The program it opens may outlive the caller by far, a browser above all.
  setup.streams = ChildStreams::kDetached;
  // xdg-open's exit is never waited for; after Detach, the background thread reaps it.
  if (opener.Start(program, {program, target}, setup)) opener.Detach();
}

// Checks the effective user rather than the real one, so a set-user-ID root program counts as
// administrator.
bool IsAdministrator() { return geteuid() == 0; }

}  // namespace MRTTAV::platform
