#include "app/server_selection.h"

#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "tav/registry.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

using ::MRTTAV::testing::TempRootTest;

constexpr wchar_t kKey[] = L"SOFTWARE\\Mirat\\Inboxer";
constexpr wchar_t kValue[] = L"MessageServerURL";

WStringEx Configured(const char* url) { return WStringEx::FromUtf8(url); }

class ServerSelectionTest : public TempRootTest {};

TEST_F(ServerSelectionTest, WritesSelectedUrlAndUndoesOneOffUrl) {
  const WStringEx long_previous = L"http://old.example/" + std::wstring(300, L'p');
  struct Case {
    const char* name;
    std::optional<WStringEx> previous;  // value present before the run
    WStringEx url;                      // -r
    int32_t type;                       // -t
    WStringEx want_during;
    WStringEx want_after;
  };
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

}  // namespace
}  // namespace MRTTAV
