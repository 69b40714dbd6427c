/*
 * Tests of the handle CreateTAVPrivilegeCore returns and of WTAVCoreMap, the collection of
 * contexts that handle owns. The handle forwards ITAVCore calls to the map's main context. Further
 * product contexts are created by name through the map, each with its own registry key, identity
 * and storage, and each has the main context as parent. SetOverrideData on the handle replaces the
 * main context's license, source and language and derives its cache, download and policy folders
 * anew. The tests check those folders against the user and common folders below the fresh root.
 */
#include "framework/context/tav_core.h"

#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "framework/tokens/token_table.h"
#include "tests/context/context_fixture.h"
#include "tav/registry_names.h"

namespace MRTTAV {
namespace {

using testing::ContextTest;
using testing::kProductKey;

// A second product key, whose own source and language values set further product contexts apart
// from the main one.
constexpr wchar_t kOtherKey[] = L"Software\\Acme\\Other";

class HandleTest : public ContextTest {
 protected:
  TAVCorePtr Create(const WStringEx& key = kProductKey) {
    // The same texts MakeCore passes, so a handle's main context matches a directly initialized
    // context; TAVCorePtr owns the handle.
    return TAVCorePtr(CreateTAVPrivilegeCore(Folder("bin"), L"res.so", L"", L"lib.so", key,
                                             L"data.dta", L"product-id"));
  }
  // All three identity fields are set; an empty license or source is passed on as empty.
  static WOverideData Override(const wchar_t* license, const wchar_t* source,
                               const wchar_t* language) {
    WOverideData data;
    data.SetLicense(license);
    data.SetSourceID(source);
    data.SetLangCode(language);
    return data;
  }
};

TEST_F(HandleTest, CreationGivesTheHandleItsMapAndMainContext) {
  TAVCorePtr handle = Create();
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(handle->GetCoreMap(), nullptr);
  WTAVCoreBase* main = handle->GetCoreMap()->GetMainCore();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(handle->GetMainCore(), main);
  EXPECT_EQ(main->GetProductKey(), WStringEx(kProductKey));
  EXPECT_EQ(main->GetProductId(), WStringEx(L"product-id"));
  // A fresh map holds only its main context.
  EXPECT_EQ(handle->GetCoreMap()->GetAllCores(), std::vector<WTAVCoreBase*>{main});
  // One main context per map.
  EXPECT_EQ(handle->GetCoreMap()->CreateMainCore({}), nullptr);
}

TEST_F(HandleTest, TheInterfaceSpeaksForTheMainProduct) {
  SetMachineText(kSourceIDValue, L"S1");  // an identity, so that policies have a folder
  TAVCorePtr handle = Create();
  ASSERT_NE(handle, nullptr);
  ITAVCore* core = handle.get();
  WTAVCoreBase* main = handle->GetMainCore();
  // The license is set on the main context directly, as a host would, before any interface call.
  main->SetLicense(L"L1");

  core->SetLanguageCode(L"FR");
  core->SetProductTitle(L"Acme");
  // The interface lowercases the language code just as the context does.
  EXPECT_EQ(core->ReplaceTokens(L"<LangCode>|<ProductTitle>"), WStringEx(L"fr|Acme"));
  core->SetLaunchCount(false);
  // The fresh root starts the count at 1, so one increment gives 2.
  EXPECT_EQ(core->GetLaunchCount(), 2);
  core->SetServerDataValue(L"k", L"v");
  EXPECT_EQ(main->GetServerDataValue(L"k"), WStringEx(L"v"));
  core->TrackFeatureUsage(L"export");
  int32_t count = 0;
  EXPECT_TRUE(ReadUserNumber(L"export", count, WStringEx(kProductKey) + L"\\featureusg"));
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(core->SetPolicy(L"auto_update", L"disable", false));
  wchar_t value[16] = {};
  size_t size = 16;
  ASSERT_TRUE(core->GetPolicy(L"auto_update", value, size));
  EXPECT_EQ(WStringEx(value), WStringEx(L"disable"));
}

// Without license and source a context names no product folder of its own (the
// template would give "_", which no product owns): its policies go nowhere.
TEST_F(HandleTest, AContextWithoutIdentityWritesNoPolicy) {
  TAVCorePtr handle = Create();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->GetMainCore()->GetMachinePolicyFolder(), L"");
  EXPECT_FALSE(handle->SetPolicy(L"auto_update", L"disable", false));
  EXPECT_FALSE(handle->SetPolicy(L"auto_update", L"disable", true));
  // Neither the common nor the user folder named "_" was created.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Common(L"/Mirat/Messages/_").ToUtf8())));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(User(L"/Mirat/Messages/_").ToUtf8())));
}

// The policies follow the identity as the caches do: each license and source
// has its own, and an identity without a source names no policy folder at all.
TEST_F(HandleTest, AnOverrideMovesTheCachesAndThePolicies) {
  SetMachineText(kSourceIDValue, L"S1");
  TAVCorePtr handle = Create();
  ASSERT_NE(handle, nullptr);
  WTAVCoreBase* main = handle->GetMainCore();
  main->SetLicense(L"L1");  // what a host product would hold
  // The cache folder is built from license L1, source S1 and the default language en.
  EXPECT_EQ(main->GetMessageStorage().GetCacheFolder(true),
            User(L"/Mirat/Messages/L1_S1/en/MessageCache2"));
  EXPECT_EQ(main->GetMachinePolicyFolder(), Common(L"/Mirat/Messages/L1_S1/"));
  EXPECT_EQ(main->GetUserPolicyFolder(), User(L"/Mirat/Messages/L1_S1/"));
  ASSERT_TRUE(handle->SetPolicy(L"acme_banner", L"of L1", false));

  handle->SetOverrideData(Override(L"L9", L"", L"EN"));
  // The override's language keeps its case ("EN"), unlike SetLanguageCode, and the source token is
  // now empty.
  EXPECT_EQ(handle->ReplaceTokens(L"<License>|<SourceID>|<LangCode>|<LC>"),
            WStringEx(L"L9||EN|1"));
  const CMessageStorageInfo& storage = main->GetMessageStorage();
  // The user cache is MessageCache2 and the preloaded messages are MessageCache1 below common,
  // both under the L9_ identity.
  EXPECT_EQ(storage.GetMessagesFolder(true),
            User(L"/Mirat/Messages/L9_/EN/MessageCache2/Messages"));
  EXPECT_EQ(storage.GetPreloadedMessagesFolder(),
            Common(L"/Mirat/Messages/L9_/EN/MessageCache1/Messages"));
  EXPECT_EQ(main->GetDownloadsFolder(), Common(L"/Mirat/Downloads/L9_"));
  // No source: no folder "L9_" for policies, and L1's are not read for L9.
  EXPECT_EQ(main->GetMachinePolicyFolder(), L"");
  EXPECT_EQ(main->GetUserPolicyFolder(), L"");
  wchar_t value[16] = {};
  size_t size = 16;
  ASSERT_TRUE(handle->GetPolicy(L"acme_banner", value, size));
  // GetPolicy still succeeds, with length 0: nothing written under L1_S1 is visible.
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(handle->SetPolicy(L"acme_banner", L"of L9", true));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Common(L"/Mirat/Messages/L9_").ToUtf8())));

  // Back to L1 and S1: their policies are read again.
  handle->SetOverrideData(Override(L"L1", L"S1", L"EN"));
  // The policy written under L1_S1 earlier is read again.
  EXPECT_EQ(main->GetUserPolicyFolder(), User(L"/Mirat/Messages/L1_S1/"));
  size = 16;
  ASSERT_TRUE(handle->GetPolicy(L"acme_banner", value, size));
  EXPECT_EQ(WStringEx(value), WStringEx(L"of L1"));

  // The language the override fixed wins over a later SetLanguageCode, but the
  // storage is set up again all the same.
  handle->SetLanguageCode(L"DE");
  // After SetLanguageCode("DE") the folder still uses EN.
  EXPECT_EQ(storage.GetMessagesFolder(true),
            User(L"/Mirat/Messages/L1_S1/EN/MessageCache2/Messages"));
}

// A console's context has no identity of its own; once the command line's is
// applied, its policies are those a product of that license and source keeps.
TEST_F(HandleTest, AConsoleAndAProductOfTheSameIdentityShareTheirPolicies) {
  {
    // The console's registry has no source; the override supplies L1 and S1, so its policies land
    // in the L1_S1 folders. The handle is released before the product is created.
    TAVCorePtr console = Create();
    ASSERT_NE(console, nullptr);
    console->SetOverrideData(Override(L"L1", L"S1", L"en"));
    ASSERT_TRUE(console->SetPolicy(L"auto_update", L"opt-out", true));
    ASSERT_TRUE(console->SetPolicy(L"communication_option", L"opt-in", false));
  }
  SetMachineText(kSourceIDValue, L"S1");
  TAVCorePtr product = Create();
  ASSERT_NE(product, nullptr);
  product->GetMainCore()->SetLicense(L"L1");
  // The product reads each policy from the scope the console wrote it to.
  for (const auto& [type, want] : {std::pair{L"auto_update", L"opt-out"},
                                   std::pair{L"communication_option", L"opt-in"}}) {
    wchar_t value[16] = {};
    size_t size = 16;
    ASSERT_TRUE(product->GetPolicy(type, value, size));
    EXPECT_EQ(WStringEx(value), WStringEx(want));
  }
}

TEST_F(HandleTest, AnOverrideThatIsNoFolderNameLeavesNoFolders) {
  TAVCorePtr handle = Create();
  ASSERT_NE(handle, nullptr);
  // A license of "../../.." leaves every folder empty, and <storage> expands to nothing.
  handle->SetOverrideData(Override(L"../../..", L"", L"en"));
  const CMessageStorageInfo& storage = handle->GetMainCore()->GetMessageStorage();
  EXPECT_EQ(storage.GetMessagesFolder(true), WStringEx());
  EXPECT_EQ(storage.GetPreloadedMessagesFolder(), WStringEx());
  EXPECT_EQ(handle->GetMainCore()->GetDownloadsFolder(), WStringEx());
  EXPECT_EQ(handle->ReplaceTokens(L"[<storage>]"), WStringEx(L"[]"));
}

TEST_F(HandleTest, FurtherProductsHaveTheirOwnIdentityAndTheMainAsParent) {
  SetMachineText(kSourceIDValue, L"S1");
  SetMachineText(kSourceIDValue, L"S2", kOtherKey);
  SetMachineText(kDefaultLangValue, L"fr", kOtherKey);
  TAVCorePtr handle = Create();
  ASSERT_NE(handle, nullptr);
  WTAVCoreMap* map = handle->GetCoreMap();
  WTAVCoreBase* main = map->GetMainCore();
  // Fields are in Initialize's argument order: module folder, resource library, language folder,
  // library, key, data file, product id.
  const TAVCoreStrings other{Folder("other"), L"", L"", L"", kOtherKey, L"other.dta", L"id-2"};

  WTAVCoreBase* zeta = map->CreateProductCore(L"zeta", other);
  WTAVCoreBase* alpha = map->CreateProductCore(L"alpha", other);
  ASSERT_NE(zeta, nullptr);
  ASSERT_NE(alpha, nullptr);
  // A duplicate name and an empty name both return nullptr.
  EXPECT_EQ(map->CreateProductCore(L"alpha", other), nullptr);
  EXPECT_EQ(map->CreateProductCore(L"", other), nullptr);

  EXPECT_EQ(map->GetProductCore(L"zeta"), zeta);
  EXPECT_EQ(map->GetProductCore(L"beta"), nullptr);
  // Product contexts come back ordered by name, alpha before zeta although zeta was created first;
  // GetAllCores puts the main context first.
  EXPECT_EQ(map->GetProductCores(), (std::vector<WTAVCoreBase*>{alpha, zeta}));
  EXPECT_EQ(map->GetAllCores(), (std::vector<WTAVCoreBase*>{main, alpha, zeta}));

  EXPECT_EQ(zeta->GetParent(), main);
  EXPECT_EQ(main->GetParent(), nullptr);
  // IsProduct is 1 only for the main context; zeta reads S2 and fr from its own key.
  EXPECT_EQ(zeta->ReplaceTokens(L"<IsProduct>|<SourceID>|<LangCode>"), WStringEx(L"0|S2|fr"));
  EXPECT_EQ(main->ReplaceTokens(L"<IsProduct>|<SourceID>|<LangCode>"), WStringEx(L"1|S1|en"));
  EXPECT_EQ(zeta->GetModuleFolder(), Folder("other") + L"/");
  EXPECT_EQ(zeta->GetServerDataValue(kTavVersionItem), WStringEx(L"11.1"));

  // Each has its own storage: an override of the main product does not move it.
  zeta->SetLicense(L"L2");
  // The override moves only the main context's folders; zeta keeps L2, S2 and fr.
  handle->SetOverrideData(Override(L"L9", L"S9", L"en"));
  EXPECT_EQ(zeta->GetMessageStorage().GetCacheFolder(true),
            User(L"/Mirat/Messages/L2_S2/fr/MessageCache2"));
  EXPECT_EQ(main->GetMessageStorage().GetCacheFolder(true),
            User(L"/Mirat/Messages/L9_S9/en/MessageCache2"));
}

TEST_F(HandleTest, NoFurtherProductWithoutAMainOne) {
  WTAVCoreMap map;
  // Without a main context, CreateProductCore returns nullptr and the map stays empty.
  EXPECT_EQ(map.CreateProductCore(L"alpha", {}), nullptr);
  EXPECT_TRUE(map.GetAllCores().empty());
}

}  // namespace
}  // namespace MRTTAV
