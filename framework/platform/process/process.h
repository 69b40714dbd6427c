// Other processes: starting them, waiting for them, and the shell's "open".
//
// A child gets the standard input, output and error its ChildSetup asks for and
// no other descriptor: every other one is closed in it (Windows: no inherited
// handles). Its signal mask is cleared and the usual signals have their default
// actions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace MRTTAV::platform {

// What a child's standard input, output and error are.
enum class ChildStreams {
  // The caller's own.
  kInherited,
  // /dev/null, all three, and a session of its own. For a program that runs on
  // after its caller: it holds nothing of the caller's terminal or pipes, so
  // whoever reads the caller's output (a shell's $(...), a service's journal)
  // sees its end when the caller ends, and a hang-up or Ctrl-C at the caller's
  // terminal does not reach it.
  kDetached,
  // Input from /dev/null; output and error appended to `log_file` (created 0600
  // when missing, never through a symbolic link). When the log cannot be opened
  // they go to /dev/null: the program runs all the same.
  kLogFile,
};

struct ChildSetup {
  std::wstring working_folder;  // empty: the caller's
  bool search_path = false;     // a bare name is looked up in PATH
  ChildStreams streams = ChildStreams::kInherited;
  std::wstring log_file;        // for kLogFile
};

class ChildProcess {
 public:
  ChildProcess() = default;
  // A child that is still running is detached (see Detach).
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `executable` (a path; with `search_path` a bare name is looked up in
  // PATH) with the arguments `argv`, argv[0] included, in `working_folder` (empty:
  // the caller's). False when it cannot be started; this object must not hold a
  // running child already.
  bool Start(const std::wstring& executable, const std::vector<std::wstring>& argv,
             const std::wstring& working_folder = std::wstring(), bool search_path = false);
  // The same with the setup's folder, PATH search and standard streams.
  bool Start(const std::wstring& executable, const std::vector<std::wstring>& argv,
             const ChildSetup& setup);

  enum class WaitResult { kExited, kTimedOut, kFailed };
  // Waits at most `timeout_ms` milliseconds (negative: without bound) for the child
  // to end. kExited sets `exit_code`: the code it exited with, or 128 + the signal
  // that ended it. kFailed when there is no child to wait for.
  WaitResult Wait(int timeout_ms, int* exit_code);

  // Gives the child up: it runs on, and it is reaped in the background when it
  // ends, so it never stays behind as a zombie.
  void Detach();

  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int pidfd_ = -1;  // a descriptor that becomes readable when the child ends
};

// Splits a Windows command line into its arguments as CommandLineToArgvW does.
// The first argument (the program) ends at the first blank or tab, or at the
// closing quote when it starts with one, and takes backslashes literally. The
// others are separated by blanks and tabs outside quoted parts, and:
//   2n backslashes and a quote    -> n backslashes; the quote opens or closes a quoted part
//   2n+1 backslashes and a quote  -> n backslashes and a literal quote
//   two quotes inside a quoted part -> a literal quote, and the quoted part ends
//   other backslashes             -> literal
// An empty quoted part ("") is an empty argument. An empty line gives no arguments.
std::vector<std::wstring> SplitWindowsCommandLine(std::wstring_view command_line);

// Asks the desktop to open `target` (a file, folder or URL) with xdg-open, started
// in `folder` when that is a folder, detached from the caller (kDetached). Never
// waits and never reports: a missing xdg-open or a failing open is ignored.
void ShellOpen(const std::wstring& target, const std::wstring& folder);

// Whether the process may act as the machine's administrator: its effective user
// is root.
bool IsAdministrator();

}  // namespace MRTTAV::platform
