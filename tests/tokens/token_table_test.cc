/*
 * Tests the shared token name table. Fixed names map to identifiers 1 through kFixedTokenCount in
 * a set order, lookups ignore letter case, and names registered at run time join the table until
 * it is released. The fixture releases the table before and after every test, so each test starts
 * from the fixed names only. The last test reads the level-two log under the fixture's temporary
 * root to check that a refused duplicate is reported.
 */
#include "framework/tokens/token_table.h"

#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/level_two_log.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

class TokenTableTest : public testing::TempRootTest {
 protected:
  void SetUp() override { ReleaseTokenTable(); }
  void TearDown() override { ReleaseTokenTable(); }
};

TEST_F(TokenTableTest, FixedNamesInIdentifierOrder) {
  // Typed out independently of the table's source, so a swapped or misspelt
  // entry shows up here.
  const wchar_t* const kNames[] = {
      L"TotalLaunchCount", L"ProductTitle", L"NumDays", L"TotalDays", L"Status", L"SN", L"SNF",
      L"ActivationCode", L"InstallationCode", L"ST", L"LC", L"License", L"SVRCKS", L"PCID",
      L"PCIDF", L"LangPath", L"LangCode", L"RegTrigger", L"RTO", L"SourceID", L"IsProduct",
      L"HWID", L"IsRegistered", L"DELLCUSTID", L"DELLPRODUCT", L"DELLSERVICETAG", L"FeatureID",
      L"Version", L"RegType", L"RegOver", L"AppContext", L"HDID", L"ExtensionPeriod",
      L"ProfileID", L"UserID", L"SubscriptionID", L"SubscriptionReminderDays",
      L"SubscriptionReminderShow", L"PSN", L"PST", L"RuntimeEvent", L"MachineID",
      L"trialtrackingid", L"ibrtrackingid", L"MajorVersion", L"EmailStatus",
      L"SubscriptionClassification", L"storage", L"MajorandMinorVersion",
      L"SubscriptionCurrentVersion", L"SubscriptionLastUsedVersion"};
  // The count is checked first so a list of the wrong length fails before indexing. Names are read
  // at id - 1 because identifiers start at 1.
  ASSERT_EQ(std::size(kNames), static_cast<size_t>(kFixedTokenCount));
  for (int id = 1; id <= kFixedTokenCount; ++id) {
    const wchar_t* name = kNames[id - 1];
    SCOPED_TRACE(::testing::PrintToString(std::wstring(name)));
    EXPECT_EQ(LookupToken(name), id);
    EXPECT_EQ(std::wstring(FixedTokenName(id)), name);
  }
  EXPECT_EQ(FixedTokenName(0), nullptr);
  EXPECT_EQ(FixedTokenName(kFixedTokenCount + 1), nullptr);
  // Pins three named constants to their positions in the list, so a constant and the table order
  // cannot drift apart.
  EXPECT_EQ(kTokenLicense, 12);
  EXPECT_EQ(kTokenDELLCUSTID, 24);
  EXPECT_EQ(kTokenSubscriptionLastUsedVersion, 51);
}

TEST_F(TokenTableTest, LookupIgnoresCaseAndRefusesEverythingElse) {
  // Two hundred characters is longer than every name in the table, so lookup must refuse it.
  const std::wstring long_name(200, L'a');
  struct Case {
    const char* name;
    const wchar_t* candidate;
    int want;
  };
  // Lookup matches whole names only: a trailing blank or surrounding markup fails, and
  // "TrialTrackingID" finds the table's lower-case "trialtrackingid".
  const Case kCases[] = {
      {"as written", L"License", kTokenLicense},
      {"upper case", L"LICENSE", kTokenLicense},
      {"lower case", L"sourceid", kTokenSourceID},
      {"lower-case fixed name in other case", L"TrialTrackingID", kTokenTrialTrackingId},
      {"unknown", L"Licence", kTokenNone},
      {"blank inside", L"License ", kTokenNone},
      {"empty", L"", kTokenNone},
      {"markup", L"licenseinfo id=\"<License", kTokenNone},
      {"longer than any name", long_name.c_str(), kTokenNone},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LookupToken(row.candidate), row.want);
  }
}

TEST_F(TokenTableTest, RegisterAddsNamesAndRefusesDuplicates) {
  EXPECT_EQ(LookupToken(L"alpha"), kTokenNone);
  EXPECT_TRUE(RegisterToken(L"Alpha", 501));
  EXPECT_EQ(LookupToken(L"ALPHA"), 501);

  struct Case {
    const char* name;
    const wchar_t* registered;
    int id;
    bool want;
    const wchar_t* lookup;
    int lookup_id;
  };
  // A name already present in any case is refused and keeps its first identifier, so alpha stays
  // 501 and not 777. An empty name is refused. "ÉTÉ" is found as "été", so case folding reaches
  // beyond ASCII.
  const Case kCases[] = {
      {"fixed name in other case", L"LICENSE", 503, false, L"License", kTokenLicense},
      {"registered name in other case", L"alpha", 777, false, L"alpha", 501},
      {"new name", L"Beta", 502, true, L"beta", 502},
      {"non-ASCII name folds case", L"ÉTÉ", 504, true, L"été", 504},
      {"empty name", L"", 505, false, L"", kTokenNone},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RegisterToken(row.registered, row.id), row.want);
    EXPECT_EQ(LookupToken(row.lookup), row.lookup_id);
  }
}

TEST_F(TokenTableTest, ReleaseForgetsRegisteredNamesAndRebuilds) {
  ASSERT_TRUE(RegisterToken(L"gamma", 601));
  // After release the registered name is gone but the fixed names are rebuilt, and the same name
  // can be registered again under a new identifier.
  ReleaseTokenTable();
  EXPECT_EQ(LookupToken(L"gamma"), kTokenNone);
  EXPECT_EQ(LookupToken(L"License"), kTokenLicense);
  EXPECT_TRUE(RegisterToken(L"gamma", 602));
  EXPECT_EQ(LookupToken(L"gamma"), 602);
}

TEST_F(TokenTableTest, DuplicateIsLoggedAtLevelTwo) {
  testing::LevelTwoLog log(root_);
  EXPECT_FALSE(RegisterToken(L"SourceID", 900));
  EXPECT_TRUE(RegisterToken(L"Fresh", 901));
  const std::string text = log.Text();
  // The duplicate is logged in lower case, after three spaces and ending in CRLF; a successful
  // registration writes nothing with its name.
  EXPECT_NE(text.find("   Token Name Duplicated: sourceid\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("fresh"), std::string::npos) << text;
}

}  // namespace
}  // namespace MRTTAV
