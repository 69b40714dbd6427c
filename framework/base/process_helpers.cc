#include "framework/base/process_helpers.h"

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

  // It downloads for as long as it takes and logs to its download log: it holds
  // nothing of the caller's console, so a script or service reading the caller's
  // output is not kept waiting for it, and its caller's terminal cannot stop it.
  platform::ChildSetup setup;
  setup.streams = platform::ChildStreams::kDetached;
  platform::ChildProcess child;
  if (!child.Start(executable, argv, setup)) return 0;
  if (!wait) return 0;  // the child detaches itself when `child` goes
  int exit_code = 0;
  platform::ChildProcess::WaitResult result;
  do {
    result = child.Wait(kWaitSliceMs, &exit_code);
  } while (result == platform::ChildProcess::WaitResult::kTimedOut);
  return result == platform::ChildProcess::WaitResult::kExited ? exit_code : 0;
}

}  // namespace MRTTAV
