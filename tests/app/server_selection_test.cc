/*
 * Tests ScopedServerSelection against the machine registry value that names the message server.
 * The object is built from the command-line -r URL and -t type, writes the chosen URL while it
 * lives, and on destruction either puts back the value a -r run replaced or leaves a -t or default
 * choice in place. A named lock decides whether a value kept beside it by a killed run is restored
 * now or left to the run still holding it. A registry whose commits fail, and a URL too long to
 * read back, must each make the selection fail with the stored value unchanged.
 */
#include "app/server_selection.h"

#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "tav/registry.h"
#include "tav/platform/named_lock.h"
#include "tests/support/faulty_registry_files.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

using ::MRTTAV::testing::TempRootTest;

constexpr wchar_t kKey[] = L"SOFTWARE\\Mirat\\Inboxer";
constexpr wchar_t kValue[] = L"MessageServerURL";

// Converts the URL macros defined at build time into the wide string type so they can be compared
// with registry reads.
WStringEx Configured(const char* url) { return WStringEx::FromUtf8(url); }

class ServerSelectionTest : public TempRootTest {};

TEST_F(ServerSelectionTest, WritesSelectedUrlAndUndoesOneOffUrl) {
  // The 300-character previous value is longer than the 260-character limit tested at the end, so
  // restoring is shown not to be bound by it.
  const WStringEx long_previous = L"http://old.example/" + std::wstring(300, L'p');
  struct Case {
    const char* name;
    std::optional<WStringEx> previous;  // value present before the run
    WStringEx url;                      // -r
    int32_t type;                       // -t
    WStringEx want_during;
    WStringEx want_after;
  };
  // When the previous value is missing or empty, a -r URL stays after the run: there is nothing to
  // put back.
  const Case kCases[] = {
      {"-r replaces the previous value for the run only", L"http://old.example/s", L"http://New/Path",
       0, L"http://New/Path", L"http://old.example/s"},
      {"-r without previous value stays", std::nullopt, L"http://New/Path", 0, L"http://New/Path",
       L"http://New/Path"},
      {"-r over an empty previous value stays", L"", L"http://New/Path", 0, L"http://New/Path",
       L"http://New/Path"},
      {"-r restores a previous value of any length", long_previous, L"http://New/Path", 0,
       L"http://New/Path", long_previous},
      {"-t replaces the value for good", L"http://old.example/s", L"", 2, Configured(TAV_DEV_URL),
       Configured(TAV_DEV_URL)},
      {"-t staging", std::nullopt, L"", 1, Configured(TAV_STAGING_URL), Configured(TAV_STAGING_URL)},
      {"neither selects Production", L"http://old.example/s", L"", 0,
       Configured(TAV_PRODUCTION_URL), Configured(TAV_PRODUCTION_URL)},
      {"-r wins over -t", std::nullopt, L"http://New/Path", 2, L"http://New/Path",
       L"http://New/Path"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // The whole key is deleted so that no value from an earlier row, kept value included, carries
    // over.
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, kKey);
    if (row.previous) {
      ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kKey, kValue, *row.previous));
    }
    std::ostringstream out;
    ConsoleText console(out);
    WAppCommandLineInfo info(console);
    info.m_strServerUrl = row.url;
    info.m_nServerType = row.type;
    {
      ScopedServerSelection selection(info);
      EXPECT_EQ(selection.selected_url(), row.want_during);
      EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey, kValue), row.want_during);
    }
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey, kValue), row.want_after);
    EXPECT_EQ(out.str(), "");
  }
}

// What a -r run killed before its end leaves: its URL in place and the value it
// replaced kept beside it. The next run puts the kept value back first, unless
// another Inboxer is running (the kept value is that run's own to put back).
TEST_F(ServerSelectionTest, AValueKeptByAKilledRunComesBack) {
  constexpr wchar_t kKept[] = L"MessageServerURL.inboxer-previous";
  struct Case {
    const char* name;
    WStringEx url;  // -r of the next run
    bool other_running;
    WStringEx want_during;
    WStringEx want_after;
  };
  const Case kCases[] = {
      {"a -t run puts it back, then selects", L"", false, Configured(TAV_PRODUCTION_URL),
       Configured(TAV_PRODUCTION_URL)},
      {"a -r run puts it back and keeps it again", L"http://Next/", false, L"http://Next/",
       L"http://old.example/s"},
      {"while another Inboxer runs, it is left to that run", L"http://Next/", true,
       L"http://Next/", L"http://Next/"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, kKey);
    // These two writes recreate what a killed -r run leaves: its own URL in place and the replaced
    // value under the suffixed name.
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kKey, kValue, L"http://killed/"));
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kKey, kKept, L"http://old.example/s"));
    // Holding this lock makes the selection behave as if another Inboxer were running.
    platform::NamedLock other(L"InboxerServerSelectionLock");
    if (row.other_running) {
      ASSERT_TRUE(other.TryAcquire());
    }
    std::ostringstream out;
    ConsoleText console(out);
    WAppCommandLineInfo info(console);
    info.m_strServerUrl = row.url;
    {
      ScopedServerSelection selection(info);
      EXPECT_TRUE(selection.ok());
      EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey, kValue), row.want_during);
      // During a -t run the kept value has already been put back and reads as empty; a -r run
      // keeps the previous value again.
      EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey, kKept),
                row.url.empty() ? L"" : L"http://old.example/s");
    }
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey, kValue), row.want_after);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey, kKept),
              row.other_running ? L"http://old.example/s" : L"");
  }
}

// A machine registry that takes no writes: the selection fails, and nothing it
// meant to keep is lost.
TEST_F(ServerSelectionTest, AnUnusableRegistryFailsTheSelection) {
  ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kKey, kValue, L"http://old.example/s"));
  for (const wchar_t* url : {L"http://New/Path", L""}) {
    SCOPED_TRACE(WStringEx(url).ToUtf8());
    ::MRTTAV::testing::FaultyRegistryFiles disk;
    // Every commit of the HKLM database fails, on every call.
    disk.Fail(platform::RegistryFileOp::kCommitDatabase, "disk I/O error", 1, "HKLM",
              ::MRTTAV::testing::FaultyRegistryFiles::kEveryCall);
    std::ostringstream out;
    ConsoleText console(out);
    WAppCommandLineInfo info(console);
    info.m_strServerUrl = url;
    {
      platform::ScopedRegistryFiles use(disk);
      ScopedServerSelection selection(info);
      EXPECT_FALSE(selection.ok());
    }
    // A count above zero shows that the failure was actually hit, not bypassed.
    EXPECT_GT(disk.failures(), 0);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey, kValue), L"http://old.example/s");
  }
  // A URL the framework would not read back (260 characters or more) is no
  // selection either: the framework would go to the Production server instead.
  std::ostringstream out;
  ConsoleText console(out);
  WAppCommandLineInfo info(console);
  // The prefix is 20 characters, so this URL is 280 characters long.
  info.m_strServerUrl = L"http://long.example/" + std::wstring(260, L'p');
  // The temporary selection is destroyed at the end of the statement, before the value is read
  // back.
  EXPECT_FALSE(ScopedServerSelection(info).ok());
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey, kValue), L"http://old.example/s");
}

}  // namespace
}  // namespace MRTTAV
