/*
 * Converts registry value data between the text a user types or reads and the raw bytes the store
 * keeps. ParseData picks a parser by type: plain UTF-16LE for the string types, ParseMultiSz for
 * lists, ParseNumber with LittleEndian for the number types, and ParseHexBytes for binary.
 * FormatData goes the other way with TextUpToNul, MultiSzItems, NumberFromBytes and HexUpper. The
 * kTypes table serves both TypeFromName and TypeName; its settable flag limits the names `add /t`
 * accepts, while TypeName can still name the other types. The functions share no state beyond that
 * constant table.
 */
#include "tools/tavreg/value_data.h"

#include <limits>

#include "tav/platform/registry_store.h"
#include "tav/platform/text.h"
#include "tav/wstring_ex.h"

namespace MRTTAV::tavreg {
namespace {

struct TypeRow {
  uint32_t type;
  const wchar_t* name;
  bool settable;  // accepted by `add /t`
};

// Ordered by type number. The numbers written out have no platform constant here; they are used
// only for their names in TypeName.
constexpr TypeRow kTypes[] = {
    {0, L"REG_NONE", false},
    {platform::kRegSz, L"REG_SZ", true},
    {platform::kRegExpandSz, L"REG_EXPAND_SZ", true},
    {platform::kRegBinary, L"REG_BINARY", true},
    {platform::kRegDword, L"REG_DWORD", true},
    {5, L"REG_DWORD_BIG_ENDIAN", false},
    {6, L"REG_LINK", false},
    {platform::kRegMultiSz, L"REG_MULTI_SZ", true},
    {8, L"REG_RESOURCE_LIST", false},
    {9, L"REG_FULL_RESOURCE_DESCRIPTOR", false},
    {10, L"REG_RESOURCE_REQUIREMENTS_LIST", false},
    {platform::kRegQword, L"REG_QWORD", true},
};

// Returns the value of one hexadecimal digit in either letter case, or -1. ParseNumber also uses
// it for decimal and refuses any digit not below the base.
int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Decimal, or hexadecimal after "0x"/"0X"; no sign, no blanks, at most `max`.
std::optional<uint64_t> ParseNumber(std::wstring_view text, uint64_t max) {
  // An empty text is 0, but "0x" alone is refused further down.
  if (text.empty()) return 0;
  int base = 10;
  if (text.size() > 1 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
    base = 16;
    text.remove_prefix(2);
    if (text.empty()) return std::nullopt;
  }
  uint64_t value = 0;
  for (wchar_t c : text) {
    const int digit = HexDigit(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    // Overflow check made before the multiply, so value never wraps. For example, with max
    // 4294967295 the text "4294967296" reaches value 429496729 at its last digit; (4294967295 - 6)
    // / 10 is 429496728, which is smaller, so it is refused. The digit 5 would give 429496729 and
    // pass.
    if (value > (max - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

// Lowest byte first, truncated to `size` bytes: 0x1234 with size 4 gives 34 12 00 00.
Bytes LittleEndian(uint64_t value, size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

// An odd count of digits is refused and an empty text gives no bytes. For example, "0aFF" gives 0A
// FF.
std::optional<Bytes> ParseHexBytes(std::wstring_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

// Traced with the default separator, the two characters backslash and zero: "a\0b" gives a NUL b
// NUL NUL, and "a\0" first loses its trailing separator and gives a NUL NUL.
std::optional<Bytes> ParseMultiSz(std::wstring_view text, std::wstring_view separator) {
  std::wstring joined;
  if (!text.empty()) {
    if (separator.empty()) return std::nullopt;
    // One trailing separator closes the list, as "a\0" does in the Windows tool.
    if (text.size() > separator.size() && text.ends_with(separator)) {
      text.remove_suffix(separator.size());
    }
    size_t start = 0;
    for (;;) {
      const size_t end = text.find(separator, start);
      // When end is npos, substr takes the rest of the text, which is the last item.
      const std::wstring_view item = text.substr(start, end - start);
      // An empty item would end the list early: everything after it would be lost.
      if (item.empty()) return std::nullopt;
      joined.append(item);
      joined.push_back(L'\0');
      if (end == std::wstring_view::npos) break;
      start = end + separator.size();
    }
  }
  // The final NUL that ends the list; for an empty text it is the only one.
  joined.push_back(L'\0');
  return platform::WideToUtf16Le(joined);
}

// Two upper-case digits per byte: 0xAB gives "AB"; no bytes give an empty text.
std::wstring HexUpper(const Bytes& data) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text;
  text.reserve(data.size() * 2);
  for (uint8_t b : data) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

// Cuts at the first NUL, so both a stored terminator and anything after it are left out.
std::wstring TextUpToNul(const Bytes& data) {
  std::wstring text = platform::Utf16LeToWide(data.data(), data.size());
  const size_t nul = text.find(L'\0');
  if (nul != std::wstring::npos) text.resize(nul);
  return text;
}

}  // namespace

std::optional<uint32_t> TypeFromName(std::wstring_view name) {
  const WStringEx wanted(name);
  for (const TypeRow& row : kTypes) {
    // Only rows marked settable match, so "REG_NONE" and the other listed-but-unsettable names
    // give nullopt.
    if (row.settable && wanted.EqualsNoCase(row.name)) return row.type;
  }
  return std::nullopt;
}

std::wstring TypeName(uint32_t type) {
  for (const TypeRow& row : kTypes) {
    if (row.type == type) return row.name;
  }
  // For a number no row lists, e.g. 0x20, the result is "REG_0x20".
  return WStringEx::Format(L"REG_0x%X", type);
}

std::optional<Bytes> ParseData(uint32_t type, std::wstring_view text, std::wstring_view separator) {
  switch (type) {
    case platform::kRegSz:
    case platform::kRegExpandSz:
      return platform::WideToUtf16Le(text);
    case platform::kRegMultiSz:
      return ParseMultiSz(text, separator);
    case platform::kRegDword: {
      const auto value = ParseNumber(text, std::numeric_limits<uint32_t>::max());
      if (!value) return std::nullopt;
      return LittleEndian(*value, 4);
    }
    case platform::kRegQword: {
      const auto value = ParseNumber(text, std::numeric_limits<uint64_t>::max());
      if (!value) return std::nullopt;
      return LittleEndian(*value, 8);
    }
    case platform::kRegBinary:
      return ParseHexBytes(text);
    default:
      return std::nullopt;
  }
}

// "a", NUL, "b", NUL, NUL splits into "a", "b", "", and the trailing empty item is dropped. Data
// without a final NUL still yields its last item. Empty items between others are kept.
std::vector<std::wstring> MultiSzItems(const Bytes& data) {
  const std::wstring text = platform::Utf16LeToWide(data.data(), data.size());
  std::vector<std::wstring> items;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find(L'\0', start);
    items.push_back(text.substr(start, end - start));
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  while (!items.empty() && items.back().empty()) items.pop_back();
  return items;
}

std::optional<uint64_t> NumberFromBytes(const Bytes& data) {
  if (data.size() != 4 && data.size() != 8) return std::nullopt;
  uint64_t value = 0;
  // Walks from the last byte to the first, so 05 00 00 00 gives 5.
  for (size_t i = data.size(); i-- > 0;) value = (value << 8) | data[i];
  return value;
}

std::wstring FormatData(uint32_t type, const Bytes& data, std::wstring_view separator) {
  switch (type) {
    case platform::kRegSz:
    case platform::kRegExpandSz:
      return TextUpToNul(data);
    case platform::kRegMultiSz: {
      std::wstring text;
      const std::vector<std::wstring> items = MultiSzItems(data);
      for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text.append(separator);
        text.append(items[i]);
      }
      return text;
    }
    case platform::kRegDword:
    case platform::kRegQword:
      // The size must match the type; that check is also what makes the dereference of
      // NumberFromBytes' result valid. For example, REG_DWORD 05 00 00 00 prints "0x5", while 3
      // bytes print as hexadecimal digits.
      if ((type == platform::kRegDword && data.size() == 4) ||
          (type == platform::kRegQword && data.size() == 8)) {
        return WStringEx::Format(L"0x%x", *NumberFromBytes(data));
      }
      return HexUpper(data);
    default:
      return HexUpper(data);
  }
}

}  // namespace MRTTAV::tavreg
