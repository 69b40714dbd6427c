#include "framework/infra/process_helpers.h"

#include <string>
#include <vector>

#include "framework/platform/process/process.h"
#include "framework/names/file_names.h"

namespace MRTTAV {
namespace {

// The waiting is done in slices, as a caller with a user interface would do; no
// window messages come to this thread between them.
constexpr int kWaitSliceMs = 500;

}  // namespace

void ShellOpen(void* /*window*/, const WStringEx& target, const WStringEx& folder) {
  platform::ShellOpen(target, folder);
}

int RunDownloadManager(const WStringEx& folder, const WStringEx& arguments, bool wait) {
  WStringEx executable = folder;
  if (!executable.empty() && executable.back() != L'/') executable += L'/';
  executable += kDownloadManagerExecutable;
  const WStringEx command_line = WStringEx(kDownloadManagerProgramName) + L" " + arguments;
  const std::vector<std::wstring> argv = platform::SplitWindowsCommandLine(command_line);

  platform::ChildProcess child;
  if (!child.Start(executable, argv)) return 0;
  if (!wait) return 0;  // the child detaches itself when `child` goes
  int exit_code = 0;
  platform::ChildProcess::WaitResult result;
  do {
    result = child.Wait(kWaitSliceMs, &exit_code);
  } while (result == platform::ChildProcess::WaitResult::kTimedOut);
  return result == platform::ChildProcess::WaitResult::kExited ? exit_code : 0;
}

}  // namespace MRTTAV
