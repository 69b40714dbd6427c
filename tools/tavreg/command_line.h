// The command line of tavreg, modelled on the Windows `reg` command:
//
//   tavreg query  KEY [/v NAME | /ve] [/s] [/se SEPARATOR]
//   tavreg add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]
//   tavreg delete KEY [/v NAME | /ve | /va] [/f]
//   tavreg export KEY FILE [/y]
//   tavreg import FILE
//
// Switches start with "/" or "-" and take any letter case. "/?", "-?", "-h" and
// "--help" anywhere ask for help, and so does a call without arguments.
// "/reg:32" and "/reg:64" are accepted and ignored, so that scripts written for
// Windows run unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tavreg/key_name.h"

namespace MRTTAV::tavreg {

enum class Operation { kNone, kQuery, kAdd, kDelete, kExport, kImport };

struct CommandLine {
  Operation operation = Operation::kNone;
  bool help = false;                        // "/?" and the like: print the usage and succeed
  KeyName key;                              // query, add, delete, export
  std::optional<std::wstring> value_name;   // /v NAME; /ve gives the empty name
  bool all_values = false;                  // delete /va
  bool recurse = false;                     // query /s
  uint32_t type = 1;                        // add /t (REG_SZ unless given)
  std::optional<std::wstring> data;         // add /d
  std::wstring separator = L"\\0";          // add /s, query /se
  bool force = false;                       // add /f, delete /f, export /y
  std::string file;                         // export, import: as given, not re-encoded
};

struct ParsedCommandLine {
  bool ok = false;
  CommandLine command;
  std::wstring error;  // the "ERROR: ..." line when !ok
};

// Parses the arguments after the program name, in the locale's narrow encoding
// (file names are kept as given). A wrong call gives !ok with the error line to
// print; `command.operation` then still names the operation when it was
// recognised, so that its usage can follow.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage text of an operation (kNone: the overview), lines ending in "\n".
std::wstring UsageText(Operation operation);

}  // namespace MRTTAV::tavreg
