// The download manager "DLX.exe" (tavdlx) as a function, so that tests run it
// in-process: `arguments` are those after the program name.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace MRTTAV::tavdlx {

// Progress goes to `out` when it is a terminal and the job is not silent; the
// usage text to `out` (help) or `err` (a wrong call, exit code 2).
int TavdlxMain(const std::vector<std::wstring>& arguments, std::FILE* out, std::FILE* err);

}  // namespace MRTTAV::tavdlx
