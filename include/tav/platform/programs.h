// Running other programs from a program built on the framework, and what it
// needs to know of its own output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tav/platform/status.h"

namespace MRTTAV::platform {

// Runs `program` (a path, or a bare name looked up in PATH) with `arguments`
// (argv[0] not included) in `working_folder`, without a shell, and waits for it.
// Its standard input is /dev/null and its output and error are appended to
// `log_file` (/dev/null when that cannot be opened); it gets no other descriptor.
// Its exit code (128 + the signal that ended it); -1 when it cannot be started.
int RunProgramAndWait(const std::wstring& program, const std::vector<std::wstring>& arguments,
                      const std::wstring& working_folder, const std::wstring& log_file);

// Splits a Windows command line into its arguments as the system's command-line
// parser does; `first_is_program` reads the first argument by the program-name
// rule (backslashes literal, ends at the first blank or closing quote).
std::vector<std::wstring> SplitCommandLine(std::wstring_view line, bool first_is_program);

// Whether standard output is a terminal.
bool StandardOutputIsTerminal();

// Asks the desktop to open `target` (a URL or a file) in the user's program for
// it (xdg-open). Never waits; a missing xdg-open or a failing open goes unseen.
void OpenWithDesktop(const std::wstring& target);
// The same, for a person who waits for it: waits at most `wait_ms` for xdg-open to
// hand the target over. An error when xdg-open is missing or says it could not open
// it (no desktop, no program for it); ok when it did, or is still busy after the
// wait (some browsers keep it until they end).
Status OpenWithDesktopChecked(const std::wstring& target, int wait_ms);

}  // namespace MRTTAV::platform
