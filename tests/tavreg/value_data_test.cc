/*
 * Checks, table by table, how tavreg turns command-line text into registry value bytes for each
 * value type (ParseData) and prints stored bytes back (FormatData). It also checks how type names
 * and type numbers map to each other. Each row names itself in SCOPED_TRACE, so the test output
 * identifies a failing row.
 */
#include "tools/tavreg/value_data.h"

#include <gtest/gtest.h>

#include "tav/platform/registry_store.h"

namespace MRTTAV::tavreg {
namespace {

using namespace platform;  // the kReg... type numbers

// Widens ASCII text into UTF-16LE bytes by putting a zero byte after each character, so "ab"
// becomes 61 00 62 00. Callers get embedded NULs through std::string(pointer, length).
Bytes Utf16(const std::string& ascii) {
  Bytes bytes;
  for (char c : ascii) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(0);
  }
  return bytes;
}

// The separator is matched as literal text; in these wide strings it is the two characters
// backslash and zero, which REG_SZ keeps as they are. For REG_MULTI_SZ each item gets a NUL and
// the list gets one more, so "a", separator, "bc" gives a NUL b c NUL NUL. An empty list is a
// single NUL, but an empty item anywhere is refused.
TEST(TavregValueData, ParsesDataForEachType) {
  struct Case {
    const char* name;
    uint32_t type;
    const wchar_t* text;
    const wchar_t* separator;
    std::optional<Bytes> expected;  // nullopt: refused
  };
  // DWORD and QWORD are stored little-endian: 305419896 is 0x12345678 and becomes 78 56 34 12.
  // They are decimal, or hex after 0x or 0X, with no blank or sign; empty means 0. 4294967296 is
  // one past the DWORD range. Binary takes pairs of hex digits of either case, with no prefix.
  const Case kCases[] = {
      {"text as is", kRegSz, L"a \\0 b", L"\\0", Utf16("a \\0 b")},
      {"empty text", kRegSz, L"", L"\\0", Bytes{}},
      {"expandable text", kRegExpandSz, L"%TEMP%", L"\\0", Utf16("%TEMP%")},
      {"multi items", kRegMultiSz, L"a\\0bc", L"\\0", Utf16(std::string("a\0bc\0\0", 6))},
      {"multi trailing separator", kRegMultiSz, L"a\\0", L"\\0", Utf16(std::string("a\0\0", 3))},
      {"multi empty list", kRegMultiSz, L"", L"\\0", Utf16(std::string("\0", 1))},
      {"multi own separator", kRegMultiSz, L"a#b", L"#", Utf16(std::string("a\0b\0\0", 5))},
      {"multi empty item", kRegMultiSz, L"a\\0\\0b", L"\\0", std::nullopt},
      {"multi only separator", kRegMultiSz, L"\\0", L"\\0", std::nullopt},
      {"dword decimal", kRegDword, L"305419896", L"", Bytes{0x78, 0x56, 0x34, 0x12}},
      {"dword hex", kRegDword, L"0xFFFFFFFF", L"", Bytes{0xff, 0xff, 0xff, 0xff}},
      {"dword hex upper X", kRegDword, L"0X1f", L"", Bytes{0x1f, 0, 0, 0}},
      {"dword empty is 0", kRegDword, L"", L"", Bytes{0, 0, 0, 0}},
      {"dword max decimal", kRegDword, L"4294967295", L"", Bytes{0xff, 0xff, 0xff, 0xff}},
      {"dword out of range", kRegDword, L"4294967296", L"", std::nullopt},
      {"dword hex out of range", kRegDword, L"0x100000000", L"", std::nullopt},
      {"dword trailing garbage", kRegDword, L"12x", L"", std::nullopt},
      {"dword negative", kRegDword, L"-1", L"", std::nullopt},
      {"dword blank", kRegDword, L" 1", L"", std::nullopt},
      {"dword bare 0x", kRegDword, L"0x", L"", std::nullopt},
      {"dword hex digit in decimal", kRegDword, L"1a", L"", std::nullopt},
      {"qword max", kRegQword, L"18446744073709551615", L"", Bytes(8, 0xff)},
      {"qword hex", kRegQword, L"0x0102030405060708", L"", Bytes{8, 7, 6, 5, 4, 3, 2, 1}},
      {"qword out of range", kRegQword, L"18446744073709551616", L"", std::nullopt},
      {"binary", kRegBinary, L"00fFa9", L"", Bytes{0x00, 0xff, 0xa9}},
      {"binary empty", kRegBinary, L"", L"", Bytes{}},
      {"binary odd digits", kRegBinary, L"abc", L"", std::nullopt},
      {"binary not hex", kRegBinary, L"zz", L"", std::nullopt},
      {"binary with 0x", kRegBinary, L"0x00", L"", std::nullopt},
      {"no data form for REG_NONE", kRegNone, L"", L"", std::nullopt},
  };
  // A nullopt expectation matches only a refused parse.
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ParseData(row.type, row.text, row.separator), row.expected);
  }
}

TEST(TavregValueData, FormatsDataAsQueryPrintsIt) {
  struct Case {
    const char* name;
    uint32_t type;
    Bytes data;
    const wchar_t* separator;
    const wchar_t* expected;
  };
  // REG_SZ and REG_EXPAND_SZ stop at the first NUL. REG_MULTI_SZ joins its items with the
  // separator, whether or not the terminators are present. DWORD and QWORD print as lower-case 0x
  // hex without leading zeros, read little-endian, so 00 00 00 00 01 00 00 00 is 0x100000000. A
  // DWORD of the wrong size, binary data and an unnamed type print as upper-case hex, two digits
  // per byte.
  const Case kCases[] = {
      {"text", kRegSz, Utf16("C:\\x"), L"\\0", L"C:\\x"},
      {"text up to a NUL", kRegSz, Utf16(std::string("ab\0cd", 5)), L"\\0", L"ab"},
      {"text with terminator", kRegExpandSz, Utf16(std::string("%a%\0", 4)), L"\\0", L"%a%"},
      {"multi", kRegMultiSz, Utf16(std::string("a\0b\0\0", 5)), L"\\0", L"a\\0b"},
      {"multi without terminators", kRegMultiSz, Utf16(std::string("a\0b", 3)), L"\\0", L"a\\0b"},
      {"multi with own separator", kRegMultiSz, Utf16(std::string("a\0b\0\0", 5)), L",", L"a,b"},
      {"multi empty", kRegMultiSz, Utf16(std::string("\0", 1)), L"\\0", L""},
      {"dword lower-case hex", kRegDword, {0xAB, 0, 0, 0}, L"\\0", L"0xab"},
      {"dword zero", kRegDword, {0, 0, 0, 0}, L"\\0", L"0x0"},
      {"qword", kRegQword, {0, 0, 0, 0, 1, 0, 0, 0}, L"\\0", L"0x100000000"},
      {"dword of wrong size as bytes", kRegDword, {1, 2}, L"\\0", L"0102"},
      {"binary upper-case", kRegBinary, {0x0a, 0xbc, 0xff}, L"\\0", L"0ABCFF"},
      {"binary empty", kRegBinary, {}, L"\\0", L""},
      {"unnamed type as bytes", 0x1234, {0xfe}, L"\\0", L"FE"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FormatData(row.type, row.data, row.separator), row.expected);
  }
}

// Names are matched without regard to case. Type 0 is REG_NONE, and a number with no name prints
// as REG_0x followed by its hex, as 0x1234 shows.
TEST(TavregValueData, TypeNames) {
  EXPECT_EQ(TypeFromName(L"reg_expand_sz"), std::optional<uint32_t>(kRegExpandSz));
  EXPECT_EQ(TypeFromName(L"REG_LINK"), std::nullopt);
  EXPECT_EQ(TypeName(kRegQword), L"REG_QWORD");
  EXPECT_EQ(TypeName(0), L"REG_NONE");
  EXPECT_EQ(TypeName(0x1234), L"REG_0x1234");
}

}  // namespace
}  // namespace MRTTAV::tavreg
