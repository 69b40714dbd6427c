// End-to-end: tavreg export and tavreg import.
#include <gtest/gtest.h>

#include "tav/platform/text.h"
#include "tests/tavreg/tavreg_fixture.h"
#include "tools/tavreg/reg_file_writer.h"

namespace MRTTAV::testing {
namespace {

using platform::Hive;
using platform::WideToUtf16Le;

// The first line of every refused-import error. The file path and the reason follow on a second
// line, then "Nothing was imported.".
constexpr char kRefusedLine[] = "ERROR: The specified file is not a registry script.\n";

TEST_F(TavregProgramTest, EveryTypeSurvivesAddQueryExportImport) {
  // Each value type goes through add, query, export, deleting the key, import and a second export.
  // The stored type and bytes must come back unchanged, and the two exported files must be
  // identical.
  const std::string key = "HKCU\\Software\\RoundTrip";
  std::string long_binary;
  // 200 hex digits with every other one F, which makes 100 bytes of binary, enough to be wrapped
  // over several lines in the file.
  for (int i = 0; i < 100; ++i) long_binary += "0123456789ABCDEF"[i % 16], long_binary += "F";
  struct Case {
    const char* name;  // also the value name; "" is the default value
    const char* type;
    std::string data;
    std::string shown;  // what query prints after the type
  };
  // Query shows REG_DWORD and REG_QWORD as lowercase hex with 0x, so 4294967295 reads back as
  // 0xffffffff, and a REG_QWORD given in hex keeps its digits. Multi-strings are written and shown
  // with \0 between items. Binary is shown in uppercase hex digits.
  const Case kCases[] = {
      {"Text", "REG_SZ", "say \"hi\" \\ bye;=@[x]", "say \"hi\" \\ bye;=@[x]"},
      {"EmptyText", "REG_SZ", "", ""},
      {"", "REG_SZ", "the default", "the default"},
      {"Expand", "REG_EXPAND_SZ", "%ProgramData%\\Mirat", "%ProgramData%\\Mirat"},
      {"Multi", "REG_MULTI_SZ", "first\\0second item\\0third", "first\\0second item\\0third"},
      {"EmptyMulti", "REG_MULTI_SZ", "", ""},
      {"Dword", "REG_DWORD", "4294967295", "0xffffffff"},
      {"Qword", "REG_QWORD", "0x8000000000000001", "0x8000000000000001"},
      {"Binary", "REG_BINARY", long_binary, long_binary},
      {"EmptyBinary", "REG_BINARY", "", ""},
  };
  auto query_line = [&](const Case& row) {
    // An empty name means the default value, which only /ve can reach.
    const TavregRun run = row.name[0] ? Run({"query", key, "/v", row.name}) : Run({"query", key, "/ve"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
  };
  std::vector<platform::RegValue> written;
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    if (row.name[0]) {
      MustRun({"add", key, "/v", row.name, "/t", row.type, "/d", row.data, "/f"});
    } else {
      MustRun({"add", key, "/ve", "/t", row.type, "/d", row.data, "/f"});
    }
    // Query prints a blank line and then the full root name and path. Each value follows on a line
    // indented by four spaces, with four spaces between name, type and data, and a blank line
    // closes the output.
    EXPECT_EQ(query_line(row), "\nHKEY_CURRENT_USER\\Software\\RoundTrip\n    " +
                                   std::string(row.name[0] ? row.name : "(Default)") + "    " +
                                   row.type + "    " + row.shown + "\n\n");
    // Saves the stored type and bytes from right after add, to compare with what import brings
    // back.
    written.push_back(*Value(Hive::kCurrentUser, L"Software\\RoundTrip", platform::NarrowToWide(row.name)));
  }
  const std::string first = File("first.reg"), second = File("second.reg");
  EXPECT_EQ(Run({"export", key, first}).out, kSuccessLine);
  // Deleting the key first ensures the values that come back were read from the file.
  MustRun({"delete", key, "/f"});
  MustRun({"import", first});
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].name);
    const auto back = Value(Hive::kCurrentUser, L"Software\\RoundTrip", written[i].name);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, written[i].type);
    EXPECT_EQ(back->data, written[i].data);
    // The text query shows must be unchanged, as the last item before the closing blank line.
    EXPECT_NE(query_line(kCases[i]).find(kCases[i].shown + "\n\n"), std::string::npos);
  }
  MustRun({"export", key, second});
  // Exporting what was imported must give the same bytes, including the wrapped binary lines.
  EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(second));
}

TEST_F(TavregProgramTest, NonAsciiNamesAndTextSurviveExportAndImport) {
  // The input is UTF-8 without a byte-order mark, while the export is UTF-16LE with one. The names
  // and data include a character outside the Basic Multilingual Plane.
  const std::wstring text =
      L"Windows Registry Editor Version 5.00\r\n\r\n"
      L"[HKEY_CURRENT_USER\\Software\\M\u00fcnchen\\\u65e5\u672c]\r\n"
      L"\"Gr\u00fc\u00dfe\"=\"\u00e7a va \U0001F600\"\r\n";
  WriteFileBytes(File("in.reg"), platform::WideToUtf8(text));
  MustRun({"import", File("in.reg")});
  // Exporting the parent writes each key of the tree as its own section, ancestors with no values
  // included. The innermost section is the input's own text, and a closing blank line follows it.
  MustRun({"export", "HKCU\\Software", File("out.reg")});
  EXPECT_EQ(ReadFileBytes(File("out.reg")),
            tavreg::EncodeUtf16LeWithBom(
                L"Windows Registry Editor Version 5.00\r\n\r\n"
                L"[HKEY_CURRENT_USER\\Software]\r\n\r\n"
                L"[HKEY_CURRENT_USER\\Software\\M\u00fcnchen]\r\n\r\n" +
                text.substr(text.find(L"[HKEY")) + L"\r\n"));
  // Looks the name up with a lowercase first letter, so the match must ignore case.
  const auto value = Value(Hive::kCurrentUser, L"Software\\M\u00fcnchen\\\u65e5\u672c", L"gr\u00fc\u00dfe");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->data, WideToUtf16Le(L"\u00e7a va \U0001F600"));
}

// A file as a product team writes it by hand: comments, both root forms,
// continuation lines, and deletions of a key tree and of values.
constexpr wchar_t kHandWritten[] =
    L"Windows Registry Editor Version 5.00\r\n"
    L"\r\n"
    L"; carried over from the Windows installation\r\n"
    L"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Mirat\\Old]\r\n"
    L"\r\n"
    L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Mirat]\r\n"
    L"\"Obsolete\"=-\r\n"
    L"@=-\r\n"
    L"\"Server\"=\"http://localhost:8080/servlet/MessageCenterServer\"\r\n"
    L"\"Launches\"=dword:0000000c\r\n"
    L"\"Key\"=hex:01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
    L"  17,18\r\n"
    L"\"Langs\"=hex(7):65,00,6e,00,00,00,64,00,65,00,00,00,00,00\r\n"
    L"\r\n"
    L"[HKCU\\Software\\Mirat\\State]\r\n"
    L"\"Stamp\"=hex(b):00,01,00,00,00,00,00,00\r\n";

// Each encoding must have the same effect. The last row's file name is a byte string that is not
// valid UTF-8, so opening it must not depend on decoding the name.
TEST_F(TavregProgramTest, ImportsHandWrittenFilesInUtf16AndUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string file = "settings.reg";
  };
  const Case kCases[] = {
      {"UTF-16LE with BOM", tavreg::EncodeUtf16LeWithBom(kHandWritten)},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + platform::WideToUtf8(kHandWritten)},
      {"UTF-8", platform::WideToUtf8(kHandWritten)},
      {"a file name that is not UTF-8", platform::WideToUtf8(kHandWritten), "caf\xE9.reg"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Before each import, set up three things: a subtree under Old that the [-...] section must
    // remove together with its subkey; Obsolete and a default value that "Obsolete"=- and @=- must
    // delete; and Kept, which the file never mentions and which must survive.
    MustRun({"add", "HKLM\\SOFTWARE\\Mirat\\Old\\Deeper", "/v", "x", "/d", "y", "/f"});
    MustRun({"add", "HKLM\\SOFTWARE\\Mirat", "/v", "Obsolete", "/d", "1", "/f"});
    MustRun({"add", "HKLM\\SOFTWARE\\Mirat", "/ve", "/d", "old default", "/f"});
    MustRun({"add", "HKLM\\SOFTWARE\\Mirat", "/v", "Kept", "/d", "1", "/f"});
    WriteFileBytes(File(row.file), row.bytes);

    MustRun({"import", File(row.file)});
    EXPECT_FALSE(KeyExists(Hive::kLocalMachine, L"SOFTWARE\\Mirat\\Old"));
    EXPECT_FALSE(Value(Hive::kLocalMachine, L"SOFTWARE\\Mirat", L"Obsolete"));
    EXPECT_FALSE(Value(Hive::kLocalMachine, L"SOFTWARE\\Mirat", L""));
    EXPECT_TRUE(Value(Hive::kLocalMachine, L"SOFTWARE\\Mirat", L"Kept"));
    const TavregRun run = Run({"query", "HKLM\\SOFTWARE\\Mirat"});
    // Values are listed in the order they were added: Kept from setup, then the file's values in
    // file order. dword:0000000c shows as 0xc, and the 24 bytes of Key come from a value split
    // over two lines.
    EXPECT_EQ(run.out,
              "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Mirat\n"
              "    Kept    REG_SZ    1\n"
              "    Server    REG_SZ    http://localhost:8080/servlet/MessageCenterServer\n"
              "    Launches    REG_DWORD    0xc\n"
              "    Key    REG_BINARY    0102030405060708090A0B0C0D0E0F101112131415161718\n"
              "    Langs    REG_MULTI_SZ    en\\0de\n\n");
    const auto stamp = Value(Hive::kCurrentUser, L"Software\\Mirat\\State", L"Stamp");
    ASSERT_TRUE(stamp);
    // hex(b) in the file gives a REG_QWORD with its eight bytes unchanged, and the short root HKCU
    // works in a section line.
    EXPECT_EQ(stamp->type, platform::kRegQword);
    EXPECT_EQ(stamp->data, (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 0}));
    // Remove the HKCU tree so the next row's import must create State again. The HKLM values are
    // reset by the setup instead.
    MustRun({"delete", "HKCU\\Software\\Mirat", "/f"});
  }
}

// Every refused file must leave both hives exactly as before, which Snapshot checks by comparing
// full exports.
TEST_F(TavregProgramTest, FileInAnotherFormatChangesNothing) {
  MustRun({"add", "HKLM\\SOFTWARE\\Mirat\\Old", "/v", "x", "/d", "y", "/f"});
  MustRun({"add", "HKCU\\Software\\Mirat", "/v", "a", "/d", "b", "/f"});
  const std::string before = Snapshot();
  const std::string valid_start = platform::WideToUtf8(kHandWritten);
  struct Case {
    const char* name;
    std::string bytes;
    std::string detail;  // the second line of the error
  };
  const Case kCases[] = {
      {"plain text", "just some text\n",
       ": the first line is not \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\".\n"},
      {"empty", "", ": the file is empty.\n"},
      {"XML", "<?xml version=\"1.0\"?>\n<registry/>\n",
       ": the first line is not \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\".\n"},
      {"bad last line after deletions", valid_start + "\"Broken\"=dword:xyz\r\n",
       ", line 17: dword: needs 1 to 8 hexadecimal digits.\n"},
      {"Latin-1 text", "Windows Registry Editor Version 5.00\r\n[HKLM\\a]\r\n\"n\"=\"caf\xE9\"\r\n",
       ": the file is neither UTF-16LE with a byte-order mark nor UTF-8.\n"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    WriteFileBytes(File("other.reg"), row.bytes);
    const TavregRun run = Run({"import", File("other.reg")});
    EXPECT_EQ(run.exit_code, 1);
    // The detail begins with a colon, or with the line number when the fault is on a given line.
    EXPECT_EQ(run.err, kRefusedLine + File("other.reg") + row.detail + "Nothing was imported.\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Snapshot(), before);
  }
  // A missing file fails on opening, with the system's message after the path.
  const TavregRun missing = Run({"import", File("missing.reg")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "ERROR: Error opening the file. There may be a disk or file system error.\n" +
                             File("missing.reg") + ": No such file or directory.\n");
  // For a folder, only the path-and-reason line of the error is checked.
  const TavregRun folder = Run({"import", root_.path().string()});
  EXPECT_EQ(folder.exit_code, 1);
  EXPECT_NE(folder.err.find("\n" + root_.path().string() + ": Is a directory.\n"), std::string::npos)
      << folder.err;
}

TEST_F(TavregProgramTest, ExportReplacesAnExistingFileOnlyWhenAllowed) {
  MustRun({"add", "HKCU\\Software\\E", "/v", "a", "/d", "b", "/f"});
  const std::string file = File("e.reg");
  const std::string expected = tavreg::EncodeUtf16LeWithBom(
      L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\E]\r\n\"a\"=\"b\"\r\n\r\n");
  const std::string question = "File " + file + " already exists. Overwrite (Yes/No)? ";
  struct Case {
    const char* name;
    std::vector<std::string> switches;
    const char* input;
    int exit_code;
    std::string out;
    bool replaced;
  };
  // As with add and delete, end of input or "no" keeps the old file and exits 1, while "yes" or /y
  // replaces it without error.
  const Case kCases[] = {
      {"end of input", {}, "", 1, question + "\n" + kCanceledLine, false},
      {"no", {}, "no\n", 1, question + kCanceledLine, false},
      {"yes", {}, "yes\n", 0, question + kSuccessLine, true},
      {"/y", {"/y"}, "", 0, kSuccessLine, true},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Write the old contents back before each row, since the accepted rows replace the file.
    WriteFileBytes(file, "old contents");
    std::vector<std::string> args = {"export", "HKCU\\Software\\E", file};
    args.insert(args.end(), row.switches.begin(), row.switches.end());
    const TavregRun run = Run(args, row.input);
    EXPECT_EQ(run.exit_code, row.exit_code);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(ReadFileBytes(file), row.replaced ? expected : "old contents");
  }
  // A folder that does not exist makes the write fail, with only the error line on standard error.
  const TavregRun run = Run({"export", "HKCU\\Software\\E", File("no/such/folder/e.reg")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "ERROR: Error writing the file. There may be a disk or file system error.\n");
  // Nothing is left beside the file: the temporary copy is renamed or removed.
  for (const auto& entry : std::filesystem::directory_iterator(root_.path())) {
    // This checks the folder after every export in this test, the failed one included.
    EXPECT_EQ(entry.path().filename().string().find(".tavreg-"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace MRTTAV::testing
