// The five operations of tavreg. Each takes a command line that
// ParseCommandLine accepted for its operation and returns the exit code:
// 0 on success, 1 on any failure (after printing why on the console's error
// stream) or when the user answered no.
#pragma once

#include "tools/tavreg/command_line.h"
#include "tools/tavreg/console.h"

namespace MRTTAV::tavreg {

// Prints a key (its values and subkeys), one value, or with /s a whole tree;
// nothing is printed unless all of it could be read.
int RunQuery(const CommandLine& command, Console& console);
// Creates a key, or writes one value (creating its key).
int RunAdd(const CommandLine& command, Console& console);
// Deletes a key tree, one value, or all values of a key.
int RunDelete(const CommandLine& command, Console& console);
// Writes a key tree to a .reg file; the file is replaced whole or left alone.
int RunExport(const CommandLine& command, Console& console);
// Applies a .reg file after checking all of it.
int RunImport(const CommandLine& command, Console& console);

}  // namespace MRTTAV::tavreg
