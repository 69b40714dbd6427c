/*
 * Tests ParseRegFile, which turns the bytes of a .reg file into a list of RegFileOperation
 * entries, each with a kind, key, value name, type, data bytes and source line number. A single
 * text using every line form is fed in four encodings and must give the same ten operations. A
 * REGEDIT4 file shows that hex text data is read as 8-bit characters there. A table of bad inputs
 * checks that each is refused with no operations and with the line number of the error.
 */
#include "tools/tavreg/reg_file_parser.h"

#include <gtest/gtest.h>

#include "tav/platform/text.h"
#include "tools/tavreg/reg_file_writer.h"

namespace MRTTAV::tavreg {
namespace {

using namespace platform;  // Hive and the kReg... type numbers
using Kind = RegFileOperation::Kind;

// String data is stored as UTF-16LE bytes, so the expected values are converted the same way.
std::vector<uint8_t> Utf16(std::wstring_view text) { return WideToUtf16Le(text); }

// Every line form, with the comments, blanks and continuations people write by hand.
constexpr wchar_t kAllForms[] =
    L"Windows Registry Editor Version 5.00\r\n"
    L"\r\n"
    L"; settings of Mirat\r\n"
    L"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\r\n"
    L"\r\n"
    L"[hkcu\\Software\\Mirat]\r\n"
    L"@=\"d\u00e9f\"\r\n"
    L"\"Quote \\\"q\\\"\"=\"a\\\\b\" ; a comment\r\n"
    L"\"Num\" = dword:0000001F\r\n"
    L"\"Bin\"=hex:00,FF,\\\r\n"
    L"  10 ,\\ ; the rest follows\r\n"
    L"\t a9\r\n"
    L"\"Empty\"=hex:\r\n"
    L"\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
    L"\"Gone\"=-\r\n"
    L"@=-\r\n";

// The ten operations, in order: delete key, create key, default value, the quoted name, Num, Bin,
// Empty, Q, and the two deletions. Comment and blank lines make none of their own.
void ExpectAllForms(const RegFileParseResult& result) {
  ASSERT_TRUE(result.ok) << "line " << result.error_line << ": " << WideToUtf8(result.error);
  ASSERT_EQ(result.operations.size(), 10u);
  const auto& ops = result.operations;
  EXPECT_EQ(ops[0].kind, Kind::kDeleteKey);
  EXPECT_EQ(ops[0].key.hive, Hive::kLocalMachine);
  EXPECT_EQ(ops[0].key.path, L"SOFTWARE\\Old");
  EXPECT_EQ(ops[1].kind, Kind::kCreateKey);
  EXPECT_EQ(ops[1].key.hive, Hive::kCurrentUser);
  EXPECT_EQ(ops[1].key.path, L"Software\\Mirat");
  EXPECT_EQ(ops[1].line, 6);
  EXPECT_EQ(ops[2].kind, Kind::kSetValue);
  EXPECT_EQ(ops[2].name, L"");
  EXPECT_EQ(ops[2].type, kRegSz);
  EXPECT_EQ(ops[2].data, Utf16(L"d\u00e9f"));
  EXPECT_EQ(ops[3].name, L"Quote \"q\"");
  EXPECT_EQ(ops[3].data, Utf16(L"a\\b"));
  EXPECT_EQ(ops[4].name, L"Num");
  EXPECT_EQ(ops[4].type, kRegDword);
  // dword:0000001F is stored as four little-endian bytes, low byte first.
  EXPECT_EQ(ops[4].data, (std::vector<uint8_t>{0x1f, 0, 0, 0}));
  EXPECT_EQ(ops[5].type, kRegBinary);
  // The backslash continuations join three lines, with spaces, a tab and a trailing comment
  // ignored, into the bytes 00, FF, 10 and a9.
  EXPECT_EQ(ops[5].data, (std::vector<uint8_t>{0x00, 0xff, 0x10, 0xa9}));
  // "hex:" with no items gives empty data, not an error.
  EXPECT_EQ(ops[6].data, std::vector<uint8_t>{});
  EXPECT_EQ(ops[7].type, kRegQword);
  EXPECT_EQ(ops[7].line, 14);  // after the three lines of "Bin"
  EXPECT_EQ(ops[8].kind, Kind::kDeleteValue);
  EXPECT_EQ(ops[8].name, L"Gone");
  EXPECT_EQ(ops[9].kind, Kind::kDeleteValue);
  EXPECT_EQ(ops[9].name, L"");
}

// The LF case removes every carriage return, so line ends must not change parsing or line numbers.
TEST(TavregRegFileParser, ReadsEveryFormInEveryEncoding) {
  const std::string utf8 = WideToUtf8(kAllForms);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case kCases[] = {
      {"UTF-16LE with BOM", EncodeUtf16LeWithBom(kAllForms)},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf8},
      {"UTF-8", utf8},
      {"UTF-8 with LF line ends", [&] {
         std::string lf;
         for (char c : utf8) if (c != '\r') lf += c;
         return lf;
       }()},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    ExpectAllForms(ParseRegFile(row.bytes));
  }
}

// Under the REGEDIT4 header, each byte of hex(2) data becomes one UTF-16 unit, so four bytes give
// four characters.
TEST(TavregRegFileParser, Regedit4TextInHexIsEightBit) {
  const RegFileParseResult result = ParseRegFile(
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\M]\n\"Path\"=hex(2):25,61,25,00\n\"T\"=\"x\"\n");
  ASSERT_TRUE(result.ok) << WideToUtf8(result.error);
  ASSERT_EQ(result.operations.size(), 3u);
  EXPECT_EQ(result.operations[1].type, kRegExpandSz);
  // The explicit length 4 keeps the embedded null character, which a plain literal would cut off.
  EXPECT_EQ(result.operations[1].data, Utf16(std::wstring(L"%a%\0", 4)));
  EXPECT_EQ(result.operations[2].data, Utf16(L"x"));
}

// Refusal is all or nothing: any error leaves operations empty, even when earlier lines were fine.
TEST(TavregRegFileParser, RefusesAnythingElseWhole) {
  const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n[HKLM\\SOFTWARE\\M]\r\n\"ok\"=\"1\"\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int error_line;  // 0: the file as a whole
  };
  const Case kCases[] = {
      {"empty file", "", 0},
      {"plain text", "hello world\n", 0},
      {"ini file", "[Section]\nkey=value\n", 0},
      {"XML", "<?xml version=\"1.0\"?><a/>", 0},
      {"UTF-16 without BOM", std::string("W\0i\0n\0", 6), 0},
      {"UTF-16 of odd size", EncodeUtf16LeWithBom(L"Windows Registry Editor Version 5.00\r\n") + "x", 0},
      {"ANSI bytes", "Windows Registry Editor Version 5.00\r\n[HKLM\\a]\r\n\"n\"=\"caf\xE9\"\r\n", 0},
      {"bad last line", kHeader + "\"late\"=dword:1\r\nnonsense\r\n", 6},
      {"value before any key", "Windows Registry Editor Version 5.00\r\n\"a\"=\"b\"\r\n", 2},
      {"value under deleted key", "Windows Registry Editor Version 5.00\r\n[-HKLM\\a]\r\n\"a\"=\"b\"\r\n", 3},
      {"another root", "Windows Registry Editor Version 5.00\r\n[HKEY_CLASSES_ROOT\\.txt]\r\n", 2},
      {"deleting a root", "Windows Registry Editor Version 5.00\r\n[-HKEY_CURRENT_USER]\r\n", 2},
      {"key line not closed", kHeader + "[HKLM\\b\r\n", 5},
      {"unknown escape", kHeader + "\"p\"=\"C:\\temp\"\r\n", 5},
      {"quote not closed", kHeader + "\"p\"=\"abc\r\n", 5},
      {"text after quote", kHeader + "\"p\"=\"abc\" x\r\n", 5},
      {"missing =", kHeader + "\"p\" \"abc\"\r\n", 5},
      {"dword too long", kHeader + "\"d\"=dword:123456789\r\n", 5},
      {"dword not hex", kHeader + "\"d\"=dword:12x\r\n", 5},
      {"hex item of three digits", kHeader + "\"b\"=hex:001\r\n", 5},
      {"hex item not hex", kHeader + "\"b\"=hex:0g\r\n", 5},
      {"empty hex item", kHeader + "\"b\"=hex:01,,02\r\n", 5},
      {"hex type not closed", kHeader + "\"b\"=hex(2:00\r\n", 5},
      {"continued past the end", kHeader + "\"b\"=hex:01,\\\r\n", 5},
      {"unknown data form", kHeader + "\"b\"=str:x\r\n", 5},
      {"value name too long", kHeader + "\"" + std::string(16384, 'n') + "\"=\"x\"\r\n", 5},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const RegFileParseResult result = ParseRegFile(row.bytes);
    EXPECT_FALSE(result.ok);
    // Operations parsed before the bad line must not be returned.
    EXPECT_TRUE(result.operations.empty());
    EXPECT_EQ(result.error_line, row.error_line) << WideToUtf8(result.error);
    EXPECT_FALSE(result.error.empty());
  }
}

}  // namespace
}  // namespace MRTTAV::tavreg
