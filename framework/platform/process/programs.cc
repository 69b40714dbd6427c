#include "tav/platform/programs.h"

#include <unistd.h>

#include "framework/platform/process/process.h"

namespace MRTTAV::platform {

int RunProgramAndWait(const std::wstring& program, const std::vector<std::wstring>& arguments,
                      const std::wstring& working_folder) {
  std::vector<std::wstring> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess child;
  const bool bare_name = program.find(L'/') == std::wstring::npos;
  if (!child.Start(program, argv, working_folder, bare_name)) return -1;
  int exit_code = -1;
  return child.Wait(-1, &exit_code) == ChildProcess::WaitResult::kExited ? exit_code : -1;
}

std::vector<std::wstring> SplitCommandLine(std::wstring_view line, bool first_is_program) {
  if (first_is_program) return SplitWindowsCommandLine(line);
  // A placeholder program name lets the other arguments follow the usual rules.
  std::vector<std::wstring> arguments = SplitWindowsCommandLine(std::wstring(L"x ") + std::wstring(line));
  arguments.erase(arguments.begin());
  return arguments;
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void OpenWithDesktop(const std::wstring& target) { ShellOpen(target, std::wstring()); }

}  // namespace MRTTAV::platform
