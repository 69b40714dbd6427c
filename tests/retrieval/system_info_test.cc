// The machine values of the system information and its element.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "framework/platform/process/system_info.h"
#include "framework/retrieval/system_info.h"
#include "tests/retrieval/request_fixture.h"

namespace MRTTAV {
namespace {

// The release yields major.minor plus a patch number. A missing patch becomes 0, and anything
// after the third number is dropped. For example, "6.1-rc7" gives 6, 1 and no patch, so the result
// is 6.1.0.2.
TEST(SystemInfo, KernelReleases) {
  struct Case {
    const char* name;
    const char* release;
    const wchar_t* want;  // os_version
  };
  const Case kCases[] = {
      {"distribution kernel", "6.8.0-45-generic", L"6.8.0.2"},
      {"plain three numbers", "5.15.167", L"5.15.167.2"},
      {"fourth number ignored", "4.19.0.1", L"4.19.0.2"},
      {"suffix on the patch", "6.1.0+rt5", L"6.1.0.2"},
      {"no patch number", "6.1-rc7", L"6.1.0.2"},
      {"dot without patch", "6.1.", L"6.1.0.2"},
      {"old kernel is a version too", "3.10.0-1160.el7.x86_64", L"3.10.0.2"},
      {"empty", "", L""},
      {"major only", "6", L""},
      {"not a number", "linux-6.8", L""},
      {"minor missing", "6.", L""},
      {"too large", "99999999999.1.1", L""},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(OsVersionOfRelease(row.release), row.want);
  }
}

TEST(SystemInfo, TheRunningKernel) {
  EXPECT_FALSE(platform::KernelRelease().empty());
  // The live kernel must give the same text the fixture derives for the running system.
  EXPECT_EQ(GetOsVersionText(), testing::RunningOsVersion());
}

// The territory is the part after the underscore, up to any codeset or modifier. It is upper-cased
// and must be exactly two letters.
TEST(SystemInfo, LocaleTerritories) {
  struct Case {
    const char* name;
    const char* locale;
    const char* want;
  };
  const Case kCases[] = {
      {"language and territory", "en_US", "US"},
      {"with codeset", "en_US.UTF-8", "US"},
      {"with modifier", "de_AT@euro", "AT"},
      {"codeset and modifier", "sr_RS.UTF-8@latin", "RS"},
      {"lower-case territory", "de_at", "AT"},
      {"language only", "en", ""},
      {"C", "C", ""},
      {"C with codeset", "C.UTF-8", ""},
      {"POSIX", "POSIX", ""},
      {"numeric region", "es_419", ""},
      {"three letters", "en_USA", ""},
      {"underscore in the codeset", "en.ISO_8859-1", ""},
      {"empty", "", ""},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(platform::LocaleTerritory(row.locale), row.want);
  }
}

// Only LC_ALL, then LC_MONETARY, then LANG are consulted. LC_MESSAGES and LC_CTYPE never decide,
// even when nothing else is set.
TEST(SystemInfo, TheRegionalLocaleFollowsThePosixPrecedence) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* want;
  };
  const Case kCases[] = {
      {"LC_ALL first", {{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MONETARY", "de_DE"}, {"LANG", "en_US"}},
       "fr_FR.UTF-8"},
      {"then LC_MONETARY", {{"LC_MONETARY", "de_DE"}, {"LANG", "en_US"}}, "de_DE"},
      {"then LANG", {{"LANG", "en_US"}, {"LC_MESSAGES", "it_IT"}, {"LC_CTYPE", "ja_JP"}},
       "en_US"},
      {"empty counts as unset", {{"LC_ALL", ""}, {"LC_MONETARY", ""}, {"LANG", "en_GB"}},
       "en_GB"},
      {"nothing set", {{"LC_MESSAGES", "it_IT"}}, ""},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    // Returns null for a name the row does not set, the way a missing environment variable reads.
    // The pointer stays valid while the row exists.
    const auto lookup = [&row](const char* name) -> const char* {
      auto found = row.environment.find(name);
      return found == row.environment.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(platform::UserRegionLocale(lookup), row.want);
  }
}

TEST(SystemInfo, CountryCodeOfTheProcessEnvironment) {
  testing::ScopedEnvironment all("LC_ALL", nullptr);
  testing::ScopedEnvironment monetary("LC_MONETARY", "pt_BR.UTF-8");
  testing::ScopedEnvironment lang("LANG", "en_US.UTF-8");
  // With LC_ALL given no value, LC_MONETARY decides ahead of LANG: pt_BR gives BR.
  EXPECT_EQ(GetUserCountryCode(), L"BR");
  // LC_ALL now set to POSIX outranks pt_BR, and POSIX has no territory, so the country code is
  // empty.
  testing::ScopedEnvironment posix("LC_ALL", "POSIX");
  EXPECT_EQ(GetUserCountryCode(), L"");
}

// Booleans are written as true or false. The hwfpid value "a\"<&" shows the quote, less-than and
// ampersand escaped in attribute values.
TEST(SystemInfo, Element) {
  EXPECT_EQ(BuildSystemInfoElement({true, L"6.8.0.2", L"hw-1", L"US", false}),
            L"<systeminfo version=\"1\" online=\"true\" os_version=\"6.8.0.2\" hwfpid=\"hw-1\" "
            L"countrycode=\"US\" autoupdate=\"false\" />\n");
  EXPECT_EQ(BuildSystemInfoElement({false, L"", L"a\"<&", L"", true}),
            L"<systeminfo version=\"1\" online=\"false\" os_version=\"\" "
            L"hwfpid=\"a&quot;&lt;&amp;\" countrycode=\"\" autoupdate=\"true\" />\n");
}

}  // namespace
}  // namespace MRTTAV
