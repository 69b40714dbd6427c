/*
 * Tests of WTAVCoreBase, a single product context, run under the fresh root the ContextTest
 * fixture provides, where its registry writes and derived folders land. Each case writes registry
 * values first and then builds a context with MakeCore or Initialize, so values read at
 * initialization are what the context sees. Later setters such as SetLicense, SetLanguageCode,
 * SetLaunchCount and SetRegistryKeyConfiguration are checked for what they change afterwards.
 * Table-driven tests open a TempRoot per row, and PolicyFolders builds its expected folders from
 * that row's root. ReplaceTokens is used throughout as a second view of a value next to its
 * getter.
 */
#include "framework/context/tav_core_base.h"

#include <climits>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tav/platform/locations.h"
#include "tests/context/context_fixture.h"
#include "framework/context/core_constants.h"
#include "tav/registry_names.h"

namespace MRTTAV {
namespace {

using testing::ContextTest;
using testing::kProductKey;

TEST_F(ContextTest, ModuleAndLanguageFolders) {
  const WStringEx executable = WStringEx(platform::ExecutableFolder()) + L"/";
  // The executable's folder plus a slash is the expected fallback when no module folder is given;
  // this guards against the platform returning no folder, which would let the fallback rows pass
  // on a bare "/".
  ASSERT_NE(executable, WStringEx(L"/"));
  struct Case {
    const char* name;
    const wchar_t* module;
    const wchar_t* language;
    WStringEx want_module;
    WStringEx want_language;
  };
  // Folders always come back ending in exactly one slash: "/opt/acme" gains one and "/opt/acme/"
  // keeps its own. An empty language folder falls back to the module folder, and an empty module
  // folder to the executable's; the two fallbacks are independent.
  const Case kCases[] = {
      {"both given", L"/opt/acme", L"/opt/acme/lang", L"/opt/acme/", L"/opt/acme/lang/"},
      {"slashes kept single", L"/opt/acme/", L"/opt/lang/", L"/opt/acme/", L"/opt/lang/"},
      {"no language folder: the module folder", L"/opt/acme", L"", L"/opt/acme/", L"/opt/acme/"},
      {"no module folder: the executable's", L"", L"", executable, executable},
      {"no module folder, language given", L"", L"/opt/lang", executable, L"/opt/lang/"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    WTAVCoreBase core;
    // Only module folder, language folder and product key are given; the test requires Initialize
    // to return 1.
    ASSERT_EQ(core.Initialize(row.module, L"", row.language, L"", kProductKey, L"", L""), 1);
    EXPECT_EQ(core.GetModuleFolder(), row.want_module);
    EXPECT_EQ(core.GetLanguageFolder(), row.want_language);
    // <LangPath> expands to the same folder GetLanguageFolder returns.
    EXPECT_EQ(core.ReplaceTokens(L"<LangPath>"), row.want_language);
  }
}

TEST_F(ContextTest, KeepsTheTextsItWasCreatedWith) {
  auto core = MakeCore();
  EXPECT_EQ(core->GetProductKey(), WStringEx(kProductKey));
  EXPECT_EQ(core->GetResourceLibrary(), WStringEx(L"res.so"));
  EXPECT_EQ(core->GetLibraryName(), WStringEx(L"lib.so"));
  EXPECT_EQ(core->GetDataFileName(), WStringEx(L"data.dta"));
  EXPECT_EQ(core->GetProductId(), WStringEx(L"product-id"));
  // With no registry key configuration, the message-track key falls back to the product key.
  EXPECT_EQ(core->GetRegistryKey(kMsgTrackRegistryName), WStringEx(kProductKey));
}

TEST_F(ContextTest, LanguageCode) {
  {
    // With no DefaultLang value in the registry, the code is "en".
    auto core = MakeCore();
    EXPECT_EQ(core->ReplaceTokens(L"<LangCode>"), WStringEx(L"en"));
  }
  SetMachineText(kDefaultLangValue, L"FR");
  auto core = MakeCore();
  // A machine value is used as stored, so "FR" keeps its case, while SetLanguageCode lowercases:
  // "De" becomes "de".
  EXPECT_EQ(core->ReplaceTokens(L"<LangCode>"), WStringEx(L"FR"));
  core->SetLanguageCode(L"De");
  EXPECT_EQ(core->ReplaceTokens(L"<LangCode>"), WStringEx(L"de"));
}

TEST_F(ContextTest, LaunchCount) {
  auto core = MakeCore();
  // A fresh root starts at 1. The stored value trails the in-memory count by one: after two
  // SetLaunchCount(false) calls the count is 3 and HKEY_CURRENT_USER holds 2. SetLaunchCount(true)
  // resets them to 0 and 1.
  EXPECT_EQ(core->GetLaunchCount(), 1);
  EXPECT_EQ(core->ReplaceTokens(L"<LC>"), WStringEx(L"1"));
  core->SetLaunchCount(false);
  EXPECT_EQ(core->ReplaceTokens(L"<LC>"), WStringEx(L"2"));
  core->SetLaunchCount(false);
  EXPECT_EQ(core->GetLaunchCount(), 3);
  int32_t stored = 0;
  ASSERT_TRUE(ReadUserNumber(kLaunchesValue, stored));
  EXPECT_EQ(stored, 2);
  core->SetLaunchCount(true);
  ASSERT_TRUE(ReadUserNumber(kLaunchesValue, stored));
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(core->GetLaunchCount(), 1);
}

TEST_F(ContextTest, TotalLaunchCount) {
  struct Case {
    const char* name;
    std::optional<uint32_t> stored;
    int32_t want_loaded;
    int32_t want_after_increment;
  };
  // A missing value reads as 0 and increments to 1; 5 becomes 6. A stored -1 and INT32_MAX are
  // left unchanged by the increment, so the largest count does not wrap. Each row also checks that
  // the result is written back under HKEY_CURRENT_USER and expands in <TotalLaunchCount>.
  const Case kCases[] = {
      {"missing", std::nullopt, 0, 1},
      {"counting", 5, 5, 6},
      {"-1 stays", static_cast<uint32_t>(-1), -1, -1},
      {"the largest count stays", INT32_MAX, INT32_MAX, INT32_MAX},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    testing::TempRoot root;
    if (row.stored) SetUserNumber(kTotalLaunchCountValue, *row.stored);
    auto core = MakeCore();
    EXPECT_EQ(core->GetTotalLaunchCount(), row.want_loaded);
    core->IncrementTotalLaunchCount();
    EXPECT_EQ(core->GetTotalLaunchCount(), row.want_after_increment);
    EXPECT_EQ(core->ReplaceTokens(L"<TotalLaunchCount>"),
              WStringEx::Format(L"%d", row.want_after_increment));
    int32_t written = 0;
    ASSERT_TRUE(ReadUserNumber(kTotalLaunchCountValue, written));
    EXPECT_EQ(written, row.want_after_increment);
  }
}

TEST_F(ContextTest, ServerDataHoldTheFrameworkVersion) {
  auto core = MakeCore();
  // A new context already holds the framework version item; <SVRCKS> expands to the same query
  // GetServerDataQuery returns.
  EXPECT_EQ(core->GetServerDataValue(kTavVersionItem), WStringEx(L"11.1"));
  EXPECT_EQ(core->ReplaceTokens(L"<SVRCKS>"), WStringEx(L"tavversion=11.1"));
  core->SetServerDataValue(L"cookie", L"a b");
  // Pairs are joined as name=value with '&', the version item first, and values are not escaped:
  // "a b" keeps its space. Setting a value to empty drops its pair again.
  EXPECT_EQ(core->GetServerDataQuery(), WStringEx(L"tavversion=11.1&cookie=a b"));
  core->SetServerDataValue(L"cookie", L"");
  EXPECT_EQ(core->ReplaceTokens(L"<SVRCKS>"), WStringEx(L"tavversion=11.1"));
}

TEST_F(ContextTest, VersionTokens) {
  struct Case {
    const char* name;
    std::optional<WStringEx> version;
    const wchar_t* want;  // Version|MajorVersion|MajorandMinorVersion
  };
  // MajorVersion is the text before the first dot and MajorandMinorVersion runs up to the second;
  // with fewer parts they use what is there, so "15" gives 15 three times. A missing Version
  // leaves all three tokens empty.
  const Case kCases[] = {
      {"four parts", WStringEx(L"15.2.0.661"), L"15.2.0.661|15|15.2"},
      {"major only", WStringEx(L"15"), L"15|15|15"},
      {"major and minor", WStringEx(L"15.2"), L"15.2|15|15.2"},
      {"a leading dot is part of the major version", WStringEx(L".5.1"), L".5.1|.5|.5"},
      {"missing", std::nullopt, L"||"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    testing::TempRoot root;
    if (row.version) SetMachineText(kVersionValue, *row.version);
    auto core = MakeCore();
    EXPECT_EQ(core->ReplaceTokens(L"<Version>|<MajorVersion>|<MajorandMinorVersion>"),
              WStringEx(row.want));
  }
}

TEST_F(ContextTest, SourceIDOfAtMost259Characters) {
  struct Case {
    const char* name;
    std::optional<WStringEx> stored;
    WStringEx want;
  };
  // A source ID of 259 characters is the longest kept; at 260 it reads as if no value were stored.
  const Case kCases[] = {
      {"missing", std::nullopt, L""},
      {"plain", WStringEx(L"S1"), L"S1"},
      {"259 characters", WStringEx(259, L's'), WStringEx(259, L's')},
      {"260 characters read as missing", WStringEx(260, L's'), L""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    testing::TempRoot root;
    if (row.stored) SetMachineText(kSourceIDValue, *row.stored);
    auto core = MakeCore();
    EXPECT_EQ(core->ReplaceTokens(L"<SourceID>"), row.want);
  }
}

TEST_F(ContextTest, PolicyFolders) {
  struct Case {
    const char* name;
    std::optional<WStringEx> policy_folder;
    const wchar_t* license;
    const wchar_t* want_relative;  // below both roots; empty: no folder
  };
  // Without a configured folder the template is Mirat/Messages/<License>_<SourceID>, so L1 and S1
  // give L1_S1. A configured folder has backslashes turned into '/', leading, trailing and doubled
  // separators collapsed, and tokens replaced. No folder results when the folder needs a license
  // that is empty, or when the license is ".." or holds a '/'; a configured folder without tokens
  // needs no license.
  const Case kCases[] = {
      {"the default template with the own license and source", std::nullopt, L"L1",
       L"/Mirat/Messages/L1_S1/"},
      {"a configured folder with backslashes", WStringEx(L"Acme\\Policies"), L"L1",
       L"/Acme/Policies/"},
      {"separators at both ends are not doubled", WStringEx(L"\\Acme\\Policies\\"), L"L1",
       L"/Acme/Policies/"},
      {"doubled separators name no folder of their own", WStringEx(L"Acme\\\\Policies"), L"L1",
       L"/Acme/Policies/"},
      {"tokens in the configured folder", WStringEx(L"Acme\\<License>"), L"L1", L"/Acme/L1/"},
      {"no license: the template names no product", std::nullopt, L"", L""},
      {"no license: a configured folder with it neither", WStringEx(L"Acme\\<License>"), L"",
       L""},
      {"no license: a configured folder without tokens is the same", WStringEx(L"Acme\\Policies"),
       L"", L"/Acme/Policies/"},
      {"a license that is no folder name", WStringEx(L"Acme\\<License>"), L"..", L""},
      {"a license that would add a folder", std::nullopt, L"L1/x", L""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    testing::TempRoot root;
    // Every row has source S1, so only the license and the configured folder vary.
    SetMachineText(kSourceIDValue, L"S1");
    if (row.policy_folder) SetMachineText(kPolicyFolderValue, *row.policy_folder);
    auto core = MakeCore(row.license);
    const WStringEx relative = row.want_relative;
    // Machine policies live below <root>/common and user policies below <root>/user, with the same
    // relative path.
    EXPECT_EQ(core->GetMachinePolicyFolder(),
              relative.empty() ? WStringEx() : WStringEx((root.path() / "common").wstring()) + relative);
    EXPECT_EQ(core->GetUserPolicyFolder(),
              relative.empty() ? WStringEx() : WStringEx((root.path() / "user").wstring()) + relative);
    // Nothing is ever written without a folder.
    EXPECT_EQ(core->SetPolicy(L"auto_update", L"opt-out", true), !relative.empty());
  }
}

// Applying an identity derives the folders again and reads the policies there;
// a condition document set before stays.
TEST_F(ContextTest, PolicyFoldersFollowTheLicenseAndTheLanguage) {
  SetMachineText(kSourceIDValue, L"S1");
  SetMachineText(kPolicyFolderValue, L"Acme\\<License>\\<LangCode>");
  // Before SetLicense the license is empty, so the configured folder names nothing.
  auto core = MakeCore();
  EXPECT_EQ(core->GetUserPolicyFolder(), WStringEx());
  // The condition document matches the policy's when clause below, and it has to survive the
  // identity changes that follow.
  core->GetPolicyStore().SetConditionDocument(L"<manifest edition=\"pro\"/>");
  // The policy file sits in the fr folder, so with the default language en at first nothing is
  // read from it.
  const std::filesystem::path file = std::filesystem::path(User(L"/Acme/L1/fr/Message.policy").ToUtf8());
  testing::WriteFileBytes(file,
                 "<policylist version=\"1\"><policy type=\"auto_update\" value=\"disable\" "
                 "when=\"/manifest[@edition='pro']\" timestamp=\"1\"/></policylist>");
  core->SetLicense(L"L1");
  EXPECT_EQ(core->GetUserPolicyFolder(), User(L"/Acme/L1/en/"));
  EXPECT_EQ(core->GetPolicyStore().GetPolicy(L"auto_update"), WStringEx());
  core->SetLanguageCode(L"FR");
  // "FR" is lowercased into the folder, which now holds the file, and its pro-edition policy
  // applies.
  EXPECT_EQ(core->GetUserPolicyFolder(), User(L"/Acme/L1/fr/"));
  EXPECT_EQ(core->GetPolicyStore().GetPolicy(L"auto_update"), WStringEx(L"disable"));
}

TEST_F(ContextTest, PoliciesLiveInThePolicyFolders) {
  SetMachineText(kSourceIDValue, L"S1");
  auto core = MakeCore(L"L1");
  EXPECT_TRUE(core->SetPolicy(L"auto_update", L"opt-out", false));
  EXPECT_TRUE(core->SetPolicy(L"communication_option", L"opt-out", true));
  // One SetPolicy per scope flag: a Message.policy file appears in each of the user and common
  // folders of L1_S1.
  EXPECT_TRUE(std::filesystem::exists(
      std::wstring(User(L"/Mirat/Messages/L1_S1/Message.policy"))));
  EXPECT_TRUE(std::filesystem::exists(
      std::wstring(Common(L"/Mirat/Messages/L1_S1/Message.policy"))));

  // A second context of the same product reads them back.
  auto again = MakeCore(L"L1");
  wchar_t value[32] = {};
  // GetPolicy takes the buffer's size in characters and writes back the length, so size is reset
  // to 32 before each call.
  size_t size = 32;
  ASSERT_TRUE(again->GetPolicy(L"auto_update", value, size));
  EXPECT_EQ(WStringEx(value), WStringEx(L"opt-out"));
  size = 32;
  ASSERT_TRUE(again->GetPolicy(L"communication_option", value, size));
  EXPECT_EQ(WStringEx(value), WStringEx(L"opt-out"));
  size = 32;
  // A type never set still succeeds, with length 0.
  ASSERT_TRUE(again->GetPolicy(L"never_set", value, size));
  EXPECT_EQ(size, 0u);
}

TEST_F(ContextTest, RegistryKeyConfiguration) {
  SetMachineText(kDefaultLangValue, L"it", L"Software\\Acme\\Base");
  WTAVCoreBase core;
  // The configuration is set before Initialize. The base name replaces the product key Initialize
  // is given, so the language comes from the Base key ("it"). The file name of the DTA path
  // replaces "given.dta", and the message-track key falls back to the base key.
  core.SetRegistryKeyConfiguration({{kBaseRegistryName, L"Software\\Acme\\Base"},
                                    {kDTAPathAndFileName, L"C:\\Acme\\Data\\product.dta"},
                                    {kFeatureTrackRegistryName, L"Software\\Acme\\Features"}});
  ASSERT_EQ(core.Initialize(Folder("bin"), L"", L"", L"", kProductKey, L"given.dta", L""), 1);
  EXPECT_EQ(core.GetProductKey(), WStringEx(L"Software\\Acme\\Base"));
  EXPECT_EQ(core.ReplaceTokens(L"<LangCode>"), WStringEx(L"it"));
  EXPECT_EQ(core.GetDataFileName(), WStringEx(L"product.dta"));
  EXPECT_EQ(core.GetRegistryKey(kFeatureTrackRegistryName), WStringEx(L"Software\\Acme\\Features"));
  EXPECT_EQ(core.GetRegistryKey(kMsgTrackRegistryName), WStringEx(L"Software\\Acme\\Base"));
  EXPECT_EQ(core.GetServerDataValue(kTavVersionItem), WStringEx(L"11.1"));
}

TEST_F(ContextTest, FeatureUsageUnderTheConfiguredKeyElseTheProductKey) {
  auto core = MakeCore();
  // Each call adds one to a number named after the feature, under <key>\featureusg in
  // HKEY_CURRENT_USER.
  core->TrackFeatureUsage(L"print");
  core->TrackFeatureUsage(L"print");
  int32_t count = 0;
  ASSERT_TRUE(ReadUserNumber(L"print", count, WStringEx(kProductKey) + L"\\featureusg"));
  EXPECT_EQ(count, 2);

  core->SetRegistryKeyConfiguration({{kFeatureTrackRegistryName, L"Software\\Acme\\Features"}});
  core->TrackFeatureUsage(L"print");
  ASSERT_TRUE(ReadUserNumber(L"print", count, L"Software\\Acme\\Features\\featureusg"));
  // Once a feature key is configured, counting starts again at 1 under it, while the old count
  // under the product key stays at 2.
  EXPECT_EQ(count, 1);
  ASSERT_TRUE(ReadUserNumber(L"print", count, WStringEx(kProductKey) + L"\\featureusg"));
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace MRTTAV
