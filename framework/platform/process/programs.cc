/*
 * Builds the program-running helpers on ChildProcess and SplitWindowsCommandLine.
 * RunProgramAndWait spawns with output appended to a log and waits without bound. SplitCommandLine
 * reuses the Windows splitting rules. The desktop openers launch xdg-open detached, either without
 * waiting or with a bounded wait whose outcome becomes a Status.
 */
#include "tav/platform/programs.h"

#include <unistd.h>

#include "framework/platform/process/process.h"

namespace MRTTAV::platform {

int RunProgramAndWait(const std::wstring& program, const std::vector<std::wstring>& arguments,
                      const std::wstring& working_folder, const std::wstring& log_file) {
  // argv[0] is the program exactly as the caller gave it.
  std::vector<std::wstring> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildSetup setup;
  setup.working_folder = working_folder;
  // A name without a slash, such as "tar", is looked up in PATH. "./tar" or "/usr/bin/tar" is used
  // as given.
  setup.search_path = program.find(L'/') == std::wstring::npos;
  setup.streams = ChildStreams::kLogFile;
  setup.log_file = log_file;
  ChildProcess child;
  if (!child.Start(program, argv, setup)) return -1;
  int exit_code = -1;
  // -1 marks a failed start or wait. Exit codes lie in 0–255 and signal endings are above 128, so
  // -1 cannot collide with either.
  return child.Wait(-1, &exit_code) == ChildProcess::WaitResult::kExited ? exit_code : -1;
}

std::vector<std::wstring> SplitCommandLine(std::wstring_view line, bool first_is_program) {
  if (first_is_program) return SplitWindowsCommandLine(line);
  // A placeholder program name lets the other arguments follow the usual rules.
  std::vector<std::wstring> arguments = SplitWindowsCommandLine(std::wstring(L"x ") + std::wstring(line));
  // For `a "b c"` the split gives {x, a, b c}, and erasing the placeholder leaves {a, b c}.
  arguments.erase(arguments.begin());
  return arguments;
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void OpenWithDesktop(const std::wstring& target) { ShellOpen(target, std::wstring()); }

Status OpenWithDesktopChecked(const std::wstring& target, int wait_ms) {
  const std::wstring program = L"xdg-open";
  ChildSetup setup;
  setup.search_path = true;
  setup.streams = ChildStreams::kDetached;
  ChildProcess opener;
  if (!opener.Start(program, {program, target}, setup)) {
    return Status::Unavailable("xdg-open cannot be started (is xdg-utils installed?)");
  }
  int exit_code = -1;
  // A negative wait_ms waits without bound.
  switch (opener.Wait(wait_ms, &exit_code)) {
    case ChildProcess::WaitResult::kExited:
      if (exit_code == 0) return Status();
      return Status::Unavailable("xdg-open ended with exit code " + std::to_string(exit_code));
    case ChildProcess::WaitResult::kTimedOut:
      opener.Detach();  // The browser keeps it; it went as far as a browser.
      return Status();
    case ChildProcess::WaitResult::kFailed:
      // Falls through to the error after the switch.
      break;
  }
  return Status::Unavailable("xdg-open could not be waited for");
}

}  // namespace MRTTAV::platform
