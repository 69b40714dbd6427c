/*
 * Checks the .reg text that the writer produces. RegFileValueText turns one RegValue into a
 * name=data line, RegFileText puts sections of key paths and values under the version header, and
 * EncodeUtf16LeWithBom turns that text into file bytes. Each value is built from UTF-16LE byte
 * vectors, so every case states the raw data the store would hold. The table-driven cases use
 * SCOPED_TRACE, so a failing row names itself.
 */
#include "tools/tavreg/reg_file_writer.h"

#include <gtest/gtest.h>

#include "tav/platform/text.h"

namespace MRTTAV::tavreg {
namespace {

using namespace platform;  // RegValue and the kReg... type numbers

// Gives two bytes per UTF-16 unit, low byte first, with no terminator added. The expected hex
// below shows this: L"a\nb" becomes 61,00,0a,00,62,00.
std::vector<uint8_t> Utf16(std::wstring_view text) { return WideToUtf16Le(text); }

TEST(TavregRegFileWriter, ValueLines) {
  struct Case {
    const char* name;
    RegValue value;
    const wchar_t* expected;
  };
  // The rows show when the writer falls back to hex. A REG_SZ that holds a NUL, a line break or an
  // odd byte count becomes hex(1), and a REG_DWORD that is not four bytes becomes hex(4). Quotes
  // and backslashes are escaped with a backslash, and an empty name is written as @. The dword
  // bytes 1f,00,00,80 are read little-endian as 8000001f. Other types are written as hex(N), with
  // N the type number in lowercase hex.
  const Case kCases[] = {
      {"text with quotes and backslashes", {L"Na\"me\\", kRegSz, Utf16(L"C:\\a \"b\"")},
       L"\"Na\\\"me\\\\\"=\"C:\\\\a \\\"b\\\"\""},
      {"default value", {L"", kRegSz, Utf16(L"def")}, L"@=\"def\""},
      {"empty text", {L"e", kRegSz, {}}, L"\"e\"=\"\""},
      {"non-ASCII text", {L"\u00e9", kRegSz, Utf16(L"\u65e5\U0001F600")}, L"\"\u00e9\"=\"\u65e5\U0001F600\""},
      {"text with NUL as hex(1)", {L"z", kRegSz, Utf16(std::wstring(L"a\0", 2))}, L"\"z\"=hex(1):61,00,00,00"},
      {"text with line break as hex(1)", {L"n", kRegSz, Utf16(L"a\nb")}, L"\"n\"=hex(1):61,00,0a,00,62,00"},
      {"text of odd size as hex(1)", {L"o", kRegSz, {0x61}}, L"\"o\"=hex(1):61"},
      {"dword", {L"", kRegDword, {0x1f, 0, 0, 0x80}}, L"@=dword:8000001f"},
      {"dword of wrong size", {L"d", kRegDword, {1, 2}}, L"\"d\"=hex(4):01,02"},
      {"qword", {L"q", kRegQword, {8, 7, 6, 5, 4, 3, 2, 1}}, L"\"q\"=hex(b):08,07,06,05,04,03,02,01"},
      {"binary", {L"b", kRegBinary, {0x00, 0xab}}, L"\"b\"=hex:00,ab"},
      {"empty binary", {L"b", kRegBinary, {}}, L"\"b\"=hex:"},
      {"expandable", {L"x", kRegExpandSz, Utf16(L"%a%")}, L"\"x\"=hex(2):25,00,61,00,25,00"},
      {"multi", {L"m", kRegMultiSz, Utf16(std::wstring(L"a\0\0", 3))}, L"\"m\"=hex(7):61,00,00,00,00,00"},
      {"none", {L"n", kRegNone, {1}}, L"\"n\"=hex(0):01"},
      {"unnamed type", {L"t", 0xffff0011, {}}, L"\"t\"=hex(ffff0011):"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // The expected texts have no CR LF at the end, so ending the line is left to RegFileText.
    EXPECT_EQ(RegFileValueText(row.value), row.expected);
  }
}

// The Path value of a Windows installation, as regedit exports it.
TEST(TavregRegFileWriter, WrapsHexLinesAsRegedit) {
  // Sixty-two units: the 61 characters and an explicit NUL, so the data ends in 00,00.
  const RegValue path{L"Path", kRegExpandSz,
                      Utf16(std::wstring(L"%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem\0", 62))};
  // Each full line ends in a comma and a backslash, and each continuation line starts with two
  // spaces. Here the first line holds 21 bytes after the longer prefix and each continuation line
  // holds 25. So the 124 bytes take six lines: 21 + 4 × 25 + 3.
  EXPECT_EQ(RegFileValueText(path),
            L"\"Path\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,\\\r\n"
            L"  00,25,00,5c,00,73,00,79,00,73,00,74,00,65,00,6d,00,33,00,32,00,3b,00,25,00,\\\r\n"
            L"  53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,25,00,3b,00,25,\\\r\n"
            L"  00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,00,25,00,5c,00,\\\r\n"
            L"  53,00,79,00,73,00,74,00,65,00,6d,00,33,00,32,00,5c,00,57,00,62,00,65,00,6d,\\\r\n"
            L"  00,00,00");

  // "@=hex:" leaves room for 24 bytes before the line breaks; a 25th wraps.
  struct Case {
    const char* name;
    size_t bytes;
    size_t lines;
  };
  // With 24 bytes on the first line and 25 on each continuation line, 49 bytes still fit on two
  // lines and a 50th byte starts a third.
  const Case kCases[] = {{"one line full", 24, 1}, {"one byte more", 25, 2},
                         {"second line full", 49, 2}, {"third line", 50, 3}};
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Binary data under the default name gives the shortest prefix, @=hex:.
    const std::wstring text = RegFileValueText({L"", kRegBinary, std::vector<uint8_t>(row.bytes, 0xab)});
    size_t lines = 1;
    // Counts the CR LF pairs inside the value text. A one-line value has none, which is why the
    // count starts at 1.
    for (size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 1)) ++lines;
    EXPECT_EQ(lines, row.lines) << WideToUtf8(text);
    // Covers the rows whose last line is exactly full, 24 and 49 bytes, too.
    EXPECT_FALSE(text.ends_with(L",")) << WideToUtf8(text);
  }
}

TEST(TavregRegFileWriter, WholeFileInUtf16WithBomAndCrLf) {
  // Each section is a bracketed path line, then its value lines, then a blank line. A key with no
  // values still gets its own section.
  const std::vector<RegFileSection> sections = {
      {L"HKEY_CURRENT_USER\\Software\\Mirat", {{L"a", kRegSz, Utf16(L"b")}}},
      {L"HKEY_CURRENT_USER\\Software\\Mirat\\Empty", {}},
  };
  const std::wstring expected =
      L"Windows Registry Editor Version 5.00\r\n"
      L"\r\n"
      L"[HKEY_CURRENT_USER\\Software\\Mirat]\r\n"
      L"\"a\"=\"b\"\r\n"
      L"\r\n"
      L"[HKEY_CURRENT_USER\\Software\\Mirat\\Empty]\r\n"
      L"\r\n";
  EXPECT_EQ(RegFileText(sections), expected);
  // The encoding puts the FF FE mark first, then writes each UTF-16 unit low byte first; é is the
  // single unit E9 00.
  const std::string bytes = EncodeUtf16LeWithBom(L"W\u00e9");
  EXPECT_EQ(bytes, std::string("\xFF\xFEW\0\xE9\0", 6));
}

}  // namespace
}  // namespace MRTTAV::tavreg
