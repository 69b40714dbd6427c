// End-to-end: tavreg query, the errors every command shares, and a database that
// cannot be used.
#include <gtest/gtest.h>

#include "tests/tavreg/tavreg_fixture.h"

namespace MRTTAV::testing {
namespace {

// Fills the test key with one value of each type in a set order, plus three subkeys, one of which
// holds a value.
class TavregQueryTest : public TavregProgramTest {
 protected:
  void SetUp() override {
    const std::string key = "HKLM\\SOFTWARE\\Mirat";
    MustRun({"add", key, "/v", "Name", "/d", "Mirat Inboxer", "/f"});
    MustRun({"add", key, "/ve", "/d", "default text", "/f"});
    MustRun({"add", key, "/v", "Count", "/t", "REG_DWORD", "/d", "42", "/f"});
    MustRun({"add", key, "/v", "Big", "/t", "REG_QWORD", "/d", "0x123456789A", "/f"});
    MustRun({"add", key, "/v", "Blob", "/t", "REG_BINARY", "/d", "0a0B0c", "/f"});
    MustRun({"add", key, "/v", "List", "/t", "REG_MULTI_SZ", "/d", "one\\0two", "/f"});
    MustRun({"add", key, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%TEMP%\\mirat", "/f"});
    // The subkeys are added as TAV, Cache, archive, but query lists them sorted without regard to
    // case: archive, Cache, TAV.
    MustRun({"add", key + "\\TAV"});
    MustRun({"add", key + "\\Cache", "/v", "Number", "/t", "REG_DWORD", "/d", "1", "/f"});
    MustRun({"add", key + "\\archive"});
  }
};

TEST_F(TavregQueryTest, PrintsAKeyAsRegQueryDoes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* expected;
  };
  // Values keep the order they were added, with the default value where it was added, while
  // subkeys are sorted. Value names and switches match without regard to case (count, -VE), and a
  // trailing backslash on the key is accepted. /se sets the multi-string separator, /s follows
  // each key with a blank line, and /s with /v prints only the matching keys and then a count
  // line.
  const Case kCases[] = {
      {"whole key",
       {"query", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Mirat"},
       R"(
HKEY_LOCAL_MACHINE\SOFTWARE\Mirat
    Name    REG_SZ    Mirat Inboxer
    (Default)    REG_SZ    default text
    Count    REG_DWORD    0x2a
    Big    REG_QWORD    0x123456789a
    Blob    REG_BINARY    0A0B0C
    List    REG_MULTI_SZ    one\0two
    Path    REG_EXPAND_SZ    %TEMP%\mirat

HKEY_LOCAL_MACHINE\SOFTWARE\Mirat\archive
HKEY_LOCAL_MACHINE\SOFTWARE\Mirat\Cache
HKEY_LOCAL_MACHINE\SOFTWARE\Mirat\TAV
)"},
      {"one value, name in another case",
       {"query", "HKLM\\SOFTWARE\\Mirat", "/v", "count"},
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Mirat\n    Count    REG_DWORD    0x2a\n\n"},
      {"default value",
       {"query", "HKLM\\SOFTWARE\\Mirat", "-VE"},
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Mirat\n    (Default)    REG_SZ    default text\n\n"},
      {"own separator",
       {"query", "HKLM\\SOFTWARE\\Mirat", "/v", "List", "/se", ","},
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Mirat\n    List    REG_MULTI_SZ    one,two\n\n"},
      {"key without values or subkeys",
       {"query", "HKLM\\SOFTWARE\\Mirat\\TAV"},
       "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Mirat\\TAV\n\n"},
      {"tree",
       {"query", "HKLM\\SOFTWARE\\Mirat\\", "/s"},
       R"(
HKEY_LOCAL_MACHINE\SOFTWARE\Mirat
    Name    REG_SZ    Mirat Inboxer
    (Default)    REG_SZ    default text
    Count    REG_DWORD    0x2a
    Big    REG_QWORD    0x123456789a
    Blob    REG_BINARY    0A0B0C
    List    REG_MULTI_SZ    one\0two
    Path    REG_EXPAND_SZ    %TEMP%\mirat

HKEY_LOCAL_MACHINE\SOFTWARE\Mirat\archive

HKEY_LOCAL_MACHINE\SOFTWARE\Mirat\Cache
    Number    REG_DWORD    0x1

HKEY_LOCAL_MACHINE\SOFTWARE\Mirat\TAV

)"},
      {"search a value in the tree",
       {"query", "HKLM\\SOFTWARE", "/s", "/v", "NUMBER"},
       R"(
HKEY_LOCAL_MACHINE\SOFTWARE\Mirat\Cache
    Number    REG_DWORD    0x1

End of search: 1 match(es) found.
)"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const TavregRun run = Run(row.args);
    EXPECT_EQ(run.exit_code, 0);
    // The whole output is compared, blank lines included, and nothing may go to standard error.
    EXPECT_EQ(run.out, row.expected);
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(TavregQueryTest, MissingKeyOrValueIsAnError) {
  const std::string export_file = File("missing.reg");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  // Every command reports a missing key or value with the same line on standard error, exit code 1
  // and no output. Software in an HKCU that holds no keys counts as missing, and a search with no
  // match is an error too.
  const Case kCases[] = {
      {"query missing key", {"query", "HKLM\\SOFTWARE\\Nobody"}},
      {"query key of empty hive", {"query", "HKCU\\Software"}},
      {"query missing value", {"query", "HKLM\\SOFTWARE\\Mirat", "/v", "Nothing"}},
      {"query missing default value", {"query", "HKLM\\SOFTWARE\\Mirat\\TAV", "/ve"}},
      {"search finds nothing", {"query", "HKLM\\SOFTWARE", "/s", "/v", "Nothing"}},
      {"delete missing key", {"delete", "HKLM\\SOFTWARE\\Nobody", "/f"}},
      {"delete missing value", {"delete", "HKLM\\SOFTWARE\\Mirat", "/v", "Nothing", "/f"}},
      {"delete values of missing key", {"delete", "HKLM\\SOFTWARE\\Nobody", "/va", "/f"}},
      {"export missing key", {"export", "HKLM\\SOFTWARE\\Nobody", export_file}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const TavregRun run = Run(row.args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, kNotFoundLine);
    EXPECT_EQ(run.out, "");
  }
  // A refused export must not create the file.
  EXPECT_FALSE(std::filesystem::exists(export_file));
}

TEST_F(TavregProgramTest, CorruptDatabaseIsReported) {
  // The HKLM database is a file under registry in the test's own root. Filling it with 8192 bytes
  // of a fixed pattern must make every command that touches HKLM fail before it changes anything.
  const std::filesystem::path database = root_.path() / "registry" / "HKLM.db";
  std::string garbage(8192, '\0');
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 7 + 3);
  WriteFileBytes(database, garbage);
  const std::string import_file = File("in.reg");
  // A well-formed file, so import is refused because of the database and not because of the file.
  WriteFileBytes(import_file, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\M]\r\n");
  const std::string expected_err = "ERROR: The registry database " + database.string() +
                                   " cannot be used: it is unreadable, not writable or corrupt.\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  // Reads, writes and import all report the same line, which names the database path.
  const Case kCases[] = {
      {"query", {"query", "HKLM\\SOFTWARE"}},
      {"query tree", {"query", "HKLM", "/s"}},
      {"add value", {"add", "HKLM\\SOFTWARE\\M", "/v", "a", "/d", "b", "/f"}},
      {"add key", {"add", "HKLM\\SOFTWARE\\M"}},
      {"delete", {"delete", "HKLM\\SOFTWARE", "/f"}},
      {"export", {"export", "HKLM\\SOFTWARE", File("out.reg")}},
      {"import", {"import", import_file}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const TavregRun run = Run(row.args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, expected_err);
    EXPECT_EQ(run.out, "");
  }
  // The database keeps exactly the bytes written to it, and the refused export leaves no file
  // behind.
  EXPECT_EQ(ReadFileBytes(database), garbage);
  EXPECT_FALSE(std::filesystem::exists(File("out.reg")));
  // The other hive lives in its own database and still works.
  MustRun({"add", "HKCU\\Software\\M", "/v", "a", "/d", "b", "/f"});
}

}  // namespace
}  // namespace MRTTAV::testing
