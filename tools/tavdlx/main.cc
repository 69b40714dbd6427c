/*
 * Converts each native argument after the program name to a wide string and returns TavdlxMain's
 * exit code.
 */
#include "tav/platform/files.h"
#include "tools/tavdlx/tavdlx_main.h"

int main(int argc, char** argv) {
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(MRTTAV::platform::FromNativePath(argv[i]));
  return MRTTAV::tavdlx::TavdlxMain(arguments, stdout, stderr);
}
