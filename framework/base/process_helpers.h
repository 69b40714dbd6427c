// Starting other programs: the desktop's "open" and the download manager.
#pragma once

#include "tav/wstring_ex.h"

namespace MRTTAV {

// Asks the desktop to open `target` (a file, folder or URL) with working folder
// `folder`. Returns at once; the outcome is not reported. `window` is the owner
// window of the request, unused here.
void ShellOpen(void* window, const WStringEx& target, const WStringEx& folder);

// Starts folder + "DLX.exe" (a "/" is put between them when `folder` does not end
// with one) with the Windows command line "MiratDownloadMgr " + `arguments`,
// split into its arguments by the Windows rules (argv[0] is "MiratDownloadMgr"),
// with /dev/null for its standard input, output and error, in a session of its
// own: it runs on after its caller without holding the caller's console or pipes.
// With `wait` it waits for the program to end and returns its exit code (128 + the
// signal when a signal ended it). Returns 0 without `wait` (the program runs on
// and is reaped when it ends) and when the program cannot be started.
int RunDownloadManager(const WStringEx& folder, const WStringEx& arguments, bool wait);

}  // namespace MRTTAV
