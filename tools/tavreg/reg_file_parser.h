// Reading registry export files ("Windows Registry Editor Version 5.00" and
// "REGEDIT4") into the operations they stand for. Nothing here touches the
// registry: a file is read and checked whole, so that a caller applies all of it
// or nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tavreg/key_name.h"

namespace MRTTAV::tavreg {

struct RegFileOperation {
  enum class Kind {
    kCreateKey,    // [KEY]
    kDeleteKey,    // [-KEY]: the key and everything below it
    kSetValue,     // "name"=data or @=data
    kDeleteValue,  // "name"=-
  };
  Kind kind = Kind::kCreateKey;
  KeyName key;
  std::wstring name;  // value name; empty for the default value
  uint32_t type = 0;
  std::vector<uint8_t> data;
  int line = 0;  // 1-based line of the file it comes from
};

struct RegFileParseResult {
  bool ok = false;
  std::vector<RegFileOperation> operations;  // in file order; empty unless ok
  int error_line = 0;                        // 0 when the whole file is wrong
  std::wstring error;                        // why the file was refused
};

// Reads a file's bytes: UTF-16LE with its byte-order mark, or UTF-8 with or
// without one. The first line that is not blank must be the header. Accepted
// lines: blank, comments (";" first), [KEY], [-KEY], and values with the data
// forms "text" (escapes \\ and \" only), -, dword:, hex: and hex(N): (hex lines
// continued with a trailing backslash, comments after hex or dword data). Keys
// take the long or short root names of HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
// In a REGEDIT4 file the bytes of hex(1), hex(2) and hex(7) are 8-bit text and
// become UTF-16LE. Anything else refuses the whole file.
RegFileParseResult ParseRegFile(std::string_view bytes);

}  // namespace MRTTAV::tavreg
