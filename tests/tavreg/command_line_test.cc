/*
 * Tests the tavreg command-line parser and the program's usage output. ParseCommandLine turns an
 * argument list into a ParsedCommandLine whose ok flag, error text and command fields are checked
 * against tables of refused calls, accepted forms and help spellings. The last two tests run the
 * program itself through the test runner helpers, checking exit codes, standard output and
 * standard error. They also paste the usage examples into a shell and then query what those
 * examples left behind.
 */
#include "tools/tavreg/command_line.h"

#include <gtest/gtest.h>

#include "tests/tavreg/tavreg_runner.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::tavreg {
namespace {

using platform::Hive;

// Each row gives only the start of the expected message, so the wording after that prefix can
// change without breaking the test.
TEST(TavregCommandLine, WrongCallsAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const wchar_t* error_start;
    // kNone stands for the general usage text rather than one operation's usage.
    Operation usage_of;  // whose usage follows the error
  };
  const Case kCases[] = {
      {"unknown operation", {"list", "HKLM"}, L"ERROR: Invalid syntax. Unknown operation", Operation::kNone},
      {"query without key", {"query"}, L"ERROR: Invalid syntax. An argument is missing.", Operation::kQuery},
      {"query with two keys", {"query", "HKLM\\a", "HKLM\\b"}, L"ERROR: Invalid syntax. Too many", Operation::kQuery},
      {"another root", {"query", "HKCR\\x"}, L"ERROR: Invalid key name.", Operation::kQuery},
      {"short root without name", {"query", "HKL"}, L"ERROR: Invalid key name.", Operation::kQuery},
      {"empty key name", {"query", "HKLM\\a\\\\b"}, L"ERROR: Invalid key name.", Operation::kQuery},
      {"key name too long", {"query", "HKLM\\" + std::string(256, 'k')}, L"ERROR: Invalid key name.", Operation::kQuery},
      {"/v without name", {"query", "HKLM\\a", "/v"}, L"ERROR: Invalid syntax. The switch /v needs a value.", Operation::kQuery},
      {"/v and /ve", {"query", "HKLM\\a", "/v", "x", "/ve"}, L"ERROR: Invalid syntax. Give only one", Operation::kQuery},
      {"unknown switch", {"query", "HKLM\\a", "/x"}, L"ERROR: Invalid syntax. Unknown switch /x.", Operation::kQuery},
      {"switch of another operation", {"query", "HKLM\\a", "/f"}, L"ERROR: Invalid syntax. Unknown switch /f.", Operation::kQuery},
      {"two-character /se", {"query", "HKLM\\a", "/se", "ab"}, L"ERROR: Invalid syntax. The separator", Operation::kQuery},
      {"unknown type", {"add", "HKLM\\a", "/v", "x", "/t", "REG_FOO"}, L"ERROR: Invalid syntax. Unknown type REG_FOO.", Operation::kAdd},
      {"REG_NONE is not for add", {"add", "HKLM\\a", "/v", "x", "/t", "REG_NONE"}, L"ERROR: Invalid syntax. Unknown type", Operation::kAdd},
      {"/t without value name", {"add", "HKLM\\a", "/t", "REG_SZ"}, L"ERROR: Invalid syntax. /t, /d and /s need", Operation::kAdd},
      {"/d without value name", {"add", "HKLM\\a", "/d", "x"}, L"ERROR: Invalid syntax. /t, /d and /s need", Operation::kAdd},
      {"/d without data", {"add", "HKLM\\a", "/v", "x", "/d"}, L"ERROR: Invalid syntax. The switch /d needs", Operation::kAdd},
      {"switch given twice", {"add", "HKLM\\a", "/f", "-F"}, L"ERROR: Invalid syntax. The switch -F is given twice.", Operation::kAdd},
      {"/va with /v", {"delete", "HKLM\\a", "/va", "/v", "x"}, L"ERROR: Invalid syntax. Give only one", Operation::kDelete},
      {"deleting a root", {"delete", "HKCU", "/f"}, L"ERROR: Invalid key name. A root key", Operation::kDelete},
      {"export without file", {"export", "HKLM\\a"}, L"ERROR: Invalid syntax. An argument is missing.", Operation::kExport},
      {"import with key", {"import", "HKLM\\a", "a.reg"}, L"ERROR: Invalid syntax. Too many", Operation::kImport},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Even when parsing fails, command.operation is expected to say which operation's usage should
    // follow the error.
    const ParsedCommandLine parsed = ParseCommandLine(row.args);
    EXPECT_FALSE(parsed.ok);
    // rfind with position 0 returns 0 only when the error begins with the prefix; the wide error
    // is narrowed unit by unit for the failure message, which is readable only for ASCII.
    EXPECT_EQ(parsed.error.rfind(row.error_start, 0), 0u) << std::string(parsed.error.begin(), parsed.error.end());
    EXPECT_EQ(parsed.command.operation, row.usage_of);
  }
}

TEST(TavregCommandLine, AcceptedForms) {
  {
    // The long root name in lower case is accepted, and the trailing backslash is dropped, so the
    // path becomes Software\X.
    SCOPED_TRACE("switches with - and in any case, long root, /reg:64 ignored");
    const ParsedCommandLine parsed =
        ParseCommandLine({"QUERY", "hkey_current_user\\Software\\X\\", "-V", "Name", "/S", "/reg:64"});
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.command.operation, Operation::kQuery);
    EXPECT_EQ(parsed.command.key.hive, Hive::kCurrentUser);
    EXPECT_EQ(parsed.command.key.path, L"Software\\X");
    // value_name is optional so that an absent /v stays distinct from /ve, which gives an empty
    // name.
    EXPECT_EQ(parsed.command.value_name, std::optional<std::wstring>(L"Name"));
    EXPECT_TRUE(parsed.command.recurse);
  }
  {
    // The value after /s and /d is taken as given, so "-x#y" is data and "#" is the separator, not
    // switches.
    SCOPED_TRACE("add with every switch; data that looks like a switch is data");
    const ParsedCommandLine parsed = ParseCommandLine(
        {"add", "HKLM\\a", "/ve", "/t", "reg_multi_sz", "/s", "#", "/d", "-x#y", "/f"});
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.command.value_name, std::optional<std::wstring>(L""));
    EXPECT_EQ(parsed.command.type, platform::kRegMultiSz);
    EXPECT_EQ(parsed.command.separator, L"#");
    EXPECT_EQ(parsed.command.data, std::optional<std::wstring>(L"-x#y"));
    EXPECT_TRUE(parsed.command.force);
  }
  {
    SCOPED_TRACE("an absolute file path is a file, not a switch");
    // "/tmp/a.reg" starts with a slash yet becomes the file, while -y sets force.
    const ParsedCommandLine parsed = ParseCommandLine({"export", "HKLM", "/tmp/a.reg", "-y"});
    ASSERT_TRUE(parsed.ok);
    // A bare root is a valid key for export, unlike delete, which refuses it.
    EXPECT_TRUE(parsed.command.key.IsRoot());
    EXPECT_EQ(parsed.command.file, "/tmp/a.reg");
    EXPECT_TRUE(parsed.command.force);
  }
  {
    // The argument after /d is always data, so a help spelling there must not set help.
    SCOPED_TRACE("-h right after /d is the data, not a request for help");
    const ParsedCommandLine parsed = ParseCommandLine({"add", "HKLM\\a", "/v", "x", "/d", "-h", "/f"});
    ASSERT_TRUE(parsed.ok);
    EXPECT_FALSE(parsed.command.help);
    EXPECT_EQ(parsed.command.data, std::optional<std::wstring>(L"-h"));
  }
}

// A help spelling wins over every other check: the parse succeeds and records only the operation,
// if one came first.
TEST(TavregCommandLine, HelpSpellingsAskForTheUsage) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Operation operation;  // whose usage is asked for
  };
  const Case kCases[] = {
      {"no arguments", {}, Operation::kNone},
      {"/?", {"/?"}, Operation::kNone},
      {"-?", {"-?"}, Operation::kNone},
      {"-h", {"-h"}, Operation::kNone},
      {"--help", {"--help"}, Operation::kNone},
      {"--help of an operation", {"query", "--help"}, Operation::kQuery},
      {"-h after a flag", {"delete", "HKLM\\a", "/f", "-h"}, Operation::kDelete},
      {"/? anywhere, a wrong call included", {"delete", "/x-not-checked", "-?"}, Operation::kDelete},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const ParsedCommandLine parsed = ParseCommandLine(row.args);
    ASSERT_TRUE(parsed.ok);
    EXPECT_TRUE(parsed.command.help);
    EXPECT_EQ(parsed.command.operation, row.operation);
  }
}

// root stays alive for every run in the table.
TEST(TavregCommandLine, ProgramPrintsUsageForWrongCallsAndHelp) {
  testing::TempRoot root;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* out_start;
    const char* err_start;
  };
  const Case kCases[] = {
      {"no arguments", {}, 0, "TAVREG operation [parameter list]\n", ""},
      {"unknown operation", {"list"}, 1, "", "ERROR: Invalid syntax. Unknown operation list.\n\nTAVREG operation"},
      {"wrong add", {"add", "HKLM\\a", "/t", "REG_SZ"}, 1, "", "ERROR: Invalid syntax. /t, /d and /s need /v NAME or /ve.\n\nTAVREG ADD KEY"},
      {"help", {"/?"}, 0, "TAVREG operation [parameter list]\n", ""},
      {"help of export", {"export", "-?"}, 0, "TAVREG EXPORT KEY FILE [/y]\n", ""},
      {"--help of import", {"import", "--help"}, 0, "TAVREG IMPORT FILE\n", ""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const testing::TavregRun run = testing::RunTavreg(row.args);
    EXPECT_EQ(run.exit_code, row.exit_code);
    EXPECT_EQ(run.out.rfind(row.out_start, 0), 0u) << run.out;
    EXPECT_EQ(run.err.rfind(row.err_start, 0), 0u) << run.err;
    // An empty prefix matches any text, so these checks require the stream to be wholly empty
    // instead.
    if (std::string(row.out_start).empty()) {
      EXPECT_EQ(run.out, "");
    }
    if (std::string(row.err_start).empty()) {
      EXPECT_EQ(run.err, "");
    }
  }
}

// The overview's examples, pasted into a shell one after the other on an empty
// registry, all succeed, and the key arrives with its backslashes.
TEST(TavregUsage, ExamplesWorkWhenPastedIntoAShell) {
  testing::TempRoot root;
  const std::wstring usage = UsageText(Operation::kNone);
  // Each wide character is narrowed on its own, which assumes the usage text is ASCII.
  const std::string text(usage.begin(), usage.end());  // ASCII
  const size_t examples = text.find("Examples");
  ASSERT_NE(examples, std::string::npos);
  int count = 0;
  // at points at the newline that ends the "Examples" line; each pass takes the line after at and
  // moves at to that line's end.
  size_t at = text.find('\n', examples);
  // The at + 1 check stops the loop when the text ends with a newline, so no empty line follows.
  while (at != std::string::npos && at + 1 < text.size()) {
    const size_t end = text.find('\n', at + 1);
    // If the last line has no newline, end is npos, and the length wraps around, so substr takes
    // the rest of the text.
    const std::string line = text.substr(at + 1, end - at - 1);
    at = end;
    // Only lines indented by two spaces and starting with "tavreg " count as examples.
    if (line.rfind("  tavreg ", 0) != 0) continue;
    SCOPED_TRACE(line);
    const testing::TavregRun run = testing::RunTavregShellLine(line, root.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    ++count;
  }
  // Exactly three example lines must have run, so lost or reformatted examples are caught.
  EXPECT_EQ(count, 3);
  // After the examples, the value must read back as REG_DWORD 0x5, and the exported .reg file must
  // exist under the temporary root.
  const testing::TavregRun query = testing::RunTavreg({"query", "HKCU\\Software\\Mirat", "/v", "Count"});
  EXPECT_NE(query.out.find("Count    REG_DWORD    0x5"), std::string::npos) << query.out << query.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(root.path() / "mirat.reg"));
}

}  // namespace
}  // namespace MRTTAV::tavreg
