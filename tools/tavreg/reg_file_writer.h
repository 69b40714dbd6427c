// The registry export format of Windows ("Windows Registry Editor Version 5.00"),
// as regedit and `reg export` write it.
#pragma once

#include <string>
#include <vector>

#include "tav/platform/registry_store.h"

namespace MRTTAV::tavreg {

inline constexpr wchar_t kRegFileHeader[] = L"Windows Registry Editor Version 5.00";
inline constexpr wchar_t kRegFileHeader4[] = L"REGEDIT4";

// One "[KEY]" section: the key's full name (long root form) and its values.
struct RegFileSection {
  std::wstring key_name;
  std::vector<platform::RegValue> values;
};

// The line(s) of one value, with CR LF line ends inside and without the final one:
//   "name"="text"     REG_SZ whose bytes the quoted form gives back exactly
//                     (backslashes and quotes escaped)
//   @=...             the default value
//   dword:%08x        REG_DWORD of 4 bytes
//   hex:              REG_BINARY; hex(2): REG_EXPAND_SZ, hex(7): REG_MULTI_SZ,
//                     hex(b): REG_QWORD, hex(N): any other type, or text that the
//                     quoted form would change (an embedded NUL or line break)
// Hex data is wrapped as regedit wraps it: a line is broken with ",\" once it
// reaches 77 characters, and continues after two blanks.
std::wstring RegFileValueText(const platform::RegValue& value);

// The whole file as text: the header, a blank line, then each section followed
// by a blank line; lines end with CR LF.
std::wstring RegFileText(const std::vector<RegFileSection>& sections);

// UTF-16LE with a byte-order mark, as Windows writes the file.
std::string EncodeUtf16LeWithBom(const std::wstring& text);

}  // namespace MRTTAV::tavreg
