/*
 * Tests of how WTAVCoreBase answers tokens. It answers the identity, counts and title it holds
 * itself, and host tokens that only the host may set. Ids it leaves to others go to a next
 * provider, or to token plug-ins named in the registry. ReplaceTokens is checked both on text and
 * on a caller's buffer.
 */
#include <string>

#include <gtest/gtest.h>

#include "framework/context/tav_core_base.h"
#include "framework/tokens/token_table.h"
#include "tests/context/context_fixture.h"
#include "tav/registry_names.h"
#include "tests/tokens/fake_provider.h"

namespace MRTTAV {
namespace {

using testing::ContextTest;
using testing::FakeProvider;
using testing::kProductKey;

TEST_F(ContextTest, AnswersItsOwnAndTheHostsTokens) {
  SetMachineText(kSourceIDValue, L"S1");
  auto core = MakeCore(L"L1");
  core->SetProductTitle(L"Acme Writer");
  struct Case {
    const char* name;
    const wchar_t* text;
    WStringEx want;
  };
  // With nothing set by the host, host tokens expand to empty. RuntimeEvent starts at 4, and
  // TotalLaunchCount is 0 because nothing has incremented it.
  const Case kCases[] = {
      {"identity", L"<License>|<SourceID>|<LangCode>|<IsProduct>", L"L1|S1|en|1"},
      {"title and runtime event", L"<ProductTitle>|<RuntimeEvent>", L"Acme Writer|4"},
      {"counts", L"<LC>|<TotalLaunchCount>", L"1|0"},
      {"the host holds nothing",
       L"[<SN>|<HWID>|<FeatureID>|<trialtrackingid>|<ibrtrackingid>|<NumDays>|"
       L"<SubscriptionLastUsedVersion>]",
       L"[||||||]"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(core->ReplaceTokens(row.text), row.want);
  }

  core->SetRuntimeEvent(7);
  EXPECT_TRUE(core->SetHostTokenValue(kTokenSN, L"sn-1"));
  EXPECT_TRUE(core->SetHostTokenValue(kTokenFeatureID, L"feature"));
  // SetHostTokenValue refuses ids the context answers itself, such as License, and ids it leaves
  // to others, such as DELLCUSTID.
  EXPECT_FALSE(core->SetHostTokenValue(kTokenLicense, L"not the host's"));
  EXPECT_FALSE(core->SetHostTokenValue(kTokenDELLCUSTID, L"not the host's"));
  EXPECT_EQ(core->ReplaceTokens(L"<RuntimeEvent>|<SN>|<FeatureID>|<License>"),
            WStringEx(L"7|sn-1|feature|L1"));
}

TEST_F(ContextTest, HandsOnWhatItDoesNotAnswer) {
  auto core = MakeCore(L"L1");
  FakeProvider next({{kTokenAppContext, L"app"},
                     {kTokenDELLCUSTID, L"cust"},
                     {kTokenDELLPRODUCT, L"prod"},
                     {kTokenDELLSERVICETAG, L"tag"},
                     {kTokenLicense, L"next-license"},
                     {kTokenSN, L"next-sn"},
                     {900, L"plug-in"}});
  core->SetNextProvider(&next);
  // Every fixed id from 1 to kFixedTokenCount gets an answer; FakeProvider records which ids
  // reached it.
  for (int id = 1; id <= kFixedTokenCount; ++id) {
    SCOPED_TRACE(FixedTokenName(id));
    WStringEx value;
    EXPECT_TRUE(core->GetTokenValue(id, value));
  }
  // Only the four identifiers the context leaves to others went on.
  EXPECT_EQ(next.asked(), (std::vector<int>{kTokenDELLCUSTID, kTokenDELLPRODUCT,
                                            kTokenDELLSERVICETAG, kTokenAppContext}));
  WStringEx value;
  // Ids beyond the fixed table, such as 900, are passed on to the next provider.
  EXPECT_TRUE(core->GetTokenValue(900, value));
  EXPECT_EQ(value, WStringEx(L"plug-in"));
  EXPECT_TRUE(core->GetTokenValue(kTokenAppContext, value));
  EXPECT_EQ(value, WStringEx(L"app"));
}

TEST_F(ContextTest, TokenPlugInsEndTheChain) {
  const std::string plugin_dir = TAV_TEST_PLUGIN_DIR;
  // The plug-in is named by DllName under the TokenPlugIns subkey and loaded from the module
  // folder given to Initialize. AppContext stays empty because nothing in this chain answers it.
  SetMachineText(L"DllName", L"fixed_plugin.so", WStringEx(kProductKey) + L"\\TokenPlugIns");
  auto core = std::make_unique<WTAVCoreBase>();
  core->SetLicense(L"L1");
  ASSERT_EQ(core->Initialize(WStringEx::FromUtf8(plugin_dir), L"", L"", L"", kProductKey, L"",
                             L""),
            1);
  EXPECT_EQ(core->GetPlugIns().GetModuleFolder(), WStringEx::FromUtf8(plugin_dir + "/"));
  // The plug-in answers License too, but the context answers it first; the
  // plug-in gets the license identifier as its product code.
  EXPECT_EQ(core->ReplaceTokens(L"<DELLCUSTID>|<DELLSERVICETAG>|<License>|<AppContext>"),
            WStringEx(L"cust-24|L1|L1|"));
}

TEST_F(ContextTest, StorageTokenIsAFileUrlOfTheCurrentMessagesFolder) {
  auto core = MakeCore();
  EXPECT_EQ(core->ReplaceTokens(L"[<storage>]"), WStringEx(L"[]"));  // no license: no cache
  WOverideData data;
  data.SetLicense(L"L1");
  data.SetSourceID(L"S1");
  data.SetLangCode(L"EN");
  core->SetOverrideData(data);
  const WStringEx want =
      WStringEx(L"file://") + User(L"/Mirat/Messages/L1_S1/EN/MessageCache2/Messages");
  // The user folder is absolute, so the URL starts with three slashes.
  ASSERT_EQ(want.substr(0, 8), WStringEx(L"file:///"));
  EXPECT_EQ(core->ReplaceTokens(L"<storage>"), want);
}

TEST_F(ContextTest, ReplaceTokensIntoABuffer) {
  auto core = MakeCore(L"L1");
  wchar_t text[16] = L"x<License>x";
  size_t size = 16;
  ASSERT_TRUE(core->ReplaceTokens(text, size));
  EXPECT_EQ(WStringEx(text), WStringEx(L"xL1x"));
  // The expansion is written back into the buffer, and size stays 16, the capacity given, rather
  // than the text's length.
  EXPECT_EQ(size, 16u);
}

}  // namespace
}  // namespace MRTTAV
