// Registry value types and data as they appear on the command line and in the
// output of `tavreg query`: type names, DATA texts turned into the raw bytes the
// store keeps, and raw bytes turned back into the text `query` prints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace MRTTAV::tavreg {

using Bytes = std::vector<uint8_t>;

// The separator of REG_MULTI_SZ items unless /s or /se names another: the two
// characters backslash and zero, as the Windows tools use.
inline constexpr wchar_t kDefaultMultiSeparator[] = L"\\0";

// The type a `/t` name selects (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,
// REG_QWORD, REG_BINARY, in any letter case); nullopt for any other name.
std::optional<uint32_t> TypeFromName(std::wstring_view name);

// "REG_SZ" and so on for every type Windows names; "REG_0x%X"-style text for a
// number without a name (only another program can store one).
std::wstring TypeName(uint32_t type);

// The bytes a DATA text stands for, as `add /d` writes them:
//   REG_SZ, REG_EXPAND_SZ  the text in UTF-16LE without terminator
//   REG_MULTI_SZ           items split at `separator`, each NUL-terminated, plus the final
//                          NUL; an empty text is the empty list (one NUL); empty items, other
//                          than one after a trailing separator, are refused
//   REG_DWORD, REG_QWORD   decimal, or hexadecimal after "0x"; little-endian; an empty
//                          text is 0
//   REG_BINARY             pairs of hexadecimal digits, no separators
// nullopt when the text is not valid for the type (or the type is none of these).
std::optional<Bytes> ParseData(uint32_t type, std::wstring_view text,
                               std::wstring_view separator = kDefaultMultiSeparator);

// The text `query` prints for raw data: text types up to their first NUL,
// REG_MULTI_SZ items joined by `separator`, REG_DWORD and REG_QWORD as "0x" and
// lower-case hexadecimal, anything else (and numbers of the wrong size) as
// upper-case hexadecimal digits.
std::wstring FormatData(uint32_t type, const Bytes& data,
                        std::wstring_view separator = kDefaultMultiSeparator);

// The items of REG_MULTI_SZ data: split at each NUL, the terminating empty
// items dropped.
std::vector<std::wstring> MultiSzItems(const Bytes& data);

// Little-endian number of 4 or 8 bytes; nullopt for another size.
std::optional<uint64_t> NumberFromBytes(const Bytes& data);

}  // namespace MRTTAV::tavreg
