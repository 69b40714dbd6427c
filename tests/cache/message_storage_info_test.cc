/*
 * Checks CMessageStorageInfo on a temporary root with user and common folders and registry hives.
 * It covers the folder layout <License>_<SourceID>/<LangCode>/MessageCache<N> below each root, and
 * how cache number 1 or 2 is chosen from HKCU and HKLM. It also covers writing and switching that
 * number, noticing changes made by another process, refusing identifiers that are not folder
 * names, answering tokens, copying, and the workflow folder fallback. Each test sets the three
 * identifiers on a FakeProvider that a WTokenReplacer reads, calls Initialize, then checks the
 * getters and the stored registry value.
 */
#include "framework/cache/message_storage_info.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "framework/tokens/token_table.h"
#include "tav/registry.h"
#include "tests/tokens/fake_provider.h"
#include "tests/support/level_two_log.h"
#include "tests/support/temp_root.h"
#include "framework/names/file_names.h"
#include "tav/registry_names.h"

namespace MRTTAV {
namespace {

using testing::FakeProvider;

constexpr wchar_t kKey[] = L"Software\\Acme\\Product";

// nullopt stands for "no readable value", which several rows expect instead of a number.
std::optional<int32_t> StoredNumber(HKEY root) {
  int32_t number = 0;
  if (!RegReadNumber(root, kKey, kCacheNumberValue, number)) return std::nullopt;
  return number;
}

void StoreNumber(HKEY root, int32_t number) {
  ASSERT_TRUE(RegWriteNumber(root, kKey, kCacheNumberValue, static_cast<uint32_t>(number)));
}

// A storage set up from a product chain that answers the three identifiers.
class MessageStorageTest : public testing::TempRootTest {
 protected:
  // Can be called again on the same storage to give it a new identity, as
  // ANewIdentityReplacesTheFolders does.
  void Init(const wchar_t* license, const wchar_t* source, const wchar_t* language) {
    product_.Set(kTokenLicense, license);
    product_.Set(kTokenSourceID, source);
    product_.Set(kTokenLangCode, language);
    EXPECT_TRUE(storage_.Initialize(kKey, replacer_));
  }
  WStringEx User(const wchar_t* rest) const {
    return WStringEx((root_.path() / "user").wstring()) + rest;
  }
  WStringEx Common(const wchar_t* rest) const {
    return WStringEx((root_.path() / "common").wstring()) + rest;
  }

  FakeProvider product_;
  // Declared after product_, so the provider it points to is already constructed.
  WTokenReplacer replacer_{&product_};
  CMessageStorageInfo storage_;
};

TEST_F(MessageStorageTest, FoldersOfTheThreeCaches) {
  // With HKCU holding 1, cache 1 is current and cache 2 is the other; the empty SourceID still
  // leaves the underscore in "L1_".
  StoreNumber(HKEY_CURRENT_USER, 1);
  Init(L"L1", L"", L"EN");
  EXPECT_EQ(storage_.GetCacheFolder(true), User(L"/Mirat/Messages/L1_/EN/MessageCache1"));
  EXPECT_EQ(storage_.GetCacheFolder(false), User(L"/Mirat/Messages/L1_/EN/MessageCache2"));
  EXPECT_EQ(storage_.GetMessagesFolder(true),
            User(L"/Mirat/Messages/L1_/EN/MessageCache1/Messages"));
  EXPECT_EQ(storage_.GetWorkflowFolder(false),
            User(L"/Mirat/Messages/L1_/EN/MessageCache2/Workflow"));
  EXPECT_EQ(storage_.GetPreloadedMessagesFolder(),
            Common(L"/Mirat/Messages/L1_/EN/MessageCache1/Messages"));
  EXPECT_EQ(storage_.GetPreloadedWorkflowFolder(),
            Common(L"/Mirat/Messages/L1_/EN/MessageCache1/Workflow"));
  // With true as the first argument the result is the preloaded messages folder; with false and
  // false it is the other cache's messages folder.
  EXPECT_EQ(storage_.GetTargetSubfolder(true, false, kMessagesSubfolder),
            storage_.GetPreloadedMessagesFolder());
  EXPECT_EQ(storage_.GetTargetSubfolder(false, false, kMessagesSubfolder),
            storage_.GetMessagesFolder(false));
  EXPECT_EQ(storage_.GetCacheSubfolder(true, L"/x/"),
            User(L"/Mirat/Messages/L1_/EN/MessageCache1/x/"));
}

TEST_F(MessageStorageTest, CacheNumberAtStart) {
  struct Case {
    const char* name;
    std::optional<int32_t> user;
    std::optional<int32_t> machine;
    int want_current;
    int want_other;
    std::optional<int32_t> want_user_after;
    const wchar_t* want_current_folder;  // below the user folder; empty: none
  };
  // With no stored value, cache 2 becomes current and 2 is written for the user. An HKLM value
  // alone is used but not copied to HKCU, and an HKCU value beats HKLM. A number other than 1 or 2
  // stays current with no folder, while the other cache is 1.
  const Case kCases[] = {
      {"first start writes 2 for the user", std::nullopt, std::nullopt, 2, 1, 2,
       L"/Mirat/Messages/L1_S1/en/MessageCache2"},
      {"machine 1, no user value: nothing written", std::nullopt, 1, 1, 2, std::nullopt,
       L"/Mirat/Messages/L1_S1/en/MessageCache1"},
      {"the user's value wins", 1, 2, 1, 2, 1, L"/Mirat/Messages/L1_S1/en/MessageCache1"},
      {"a number other than 1 or 2", 3, std::nullopt, 3, 1, 3, L""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    testing::TempRoot root;  // a fresh registry per row
    if (row.user) StoreNumber(HKEY_CURRENT_USER, *row.user);
    if (row.machine) StoreNumber(HKEY_LOCAL_MACHINE, *row.machine);
    FakeProvider product({{kTokenLicense, L"L1"}, {kTokenSourceID, L"S1"}, {kTokenLangCode, L"en"}});
    CMessageStorageInfo storage;
    ASSERT_TRUE(storage.Initialize(kKey, WTokenReplacer(&product)));
    EXPECT_EQ(storage.GetCacheNumber(true), row.want_current);
    EXPECT_EQ(storage.GetCacheNumber(false), row.want_other);
    EXPECT_EQ(StoredNumber(HKEY_CURRENT_USER), row.want_user_after);
    const WStringEx user = WStringEx((root.path() / "user").wstring());
    EXPECT_EQ(storage.GetCacheFolder(true),
              *row.want_current_folder ? user + row.want_current_folder : WStringEx());
    EXPECT_EQ(storage.GetCacheFolder(false),
              user + WStringEx::Format(L"/Mirat/Messages/L1_S1/en/MessageCache%d", row.want_other));
  }
}

TEST_F(MessageStorageTest, WriteSwitchAndNoticeAChange) {
  StoreNumber(HKEY_LOCAL_MACHINE, 1);
  Init(L"L1", L"S1", L"en");
  EXPECT_FALSE(storage_.HasCacheNumberChanged());

  // A retrieval wrote the other cache and made it current in the registry only.
  EXPECT_TRUE(storage_.WriteCacheNumber(false));
  EXPECT_EQ(StoredNumber(HKEY_CURRENT_USER), 2);
  EXPECT_EQ(storage_.GetCacheNumber(true), 1);
  EXPECT_TRUE(storage_.HasCacheNumberChanged());
  EXPECT_TRUE(storage_.HasCacheNumberChanged());

  // Switching to the other cache makes 2 current, which matches the registry; switching with true
  // keeps the current cache at 2.
  storage_.SwitchCache(false);
  EXPECT_EQ(storage_.GetCacheNumber(true), 2);
  EXPECT_FALSE(storage_.HasCacheNumberChanged());
  storage_.SwitchCache(true);
  EXPECT_EQ(storage_.GetCacheNumber(true), 2);

  // Another process switched back; writing the current number undoes that.
  StoreNumber(HKEY_CURRENT_USER, 1);
  EXPECT_TRUE(storage_.HasCacheNumberChanged());
  // Writing the current number puts 2 back over the 1 written from outside, after which storage
  // and registry agree again.
  EXPECT_TRUE(storage_.WriteCacheNumber(true));
  EXPECT_EQ(StoredNumber(HKEY_CURRENT_USER), 2);
  EXPECT_EQ(storage_.GetCacheNumber(true), 2);
  EXPECT_FALSE(storage_.HasCacheNumberChanged());
}

TEST_F(MessageStorageTest, NoStoredNumberCountsAsUnchanged) {
  Init(L"", L"S1", L"en");  // no registry access at all
  EXPECT_EQ(StoredNumber(HKEY_CURRENT_USER), std::nullopt);
  // With no stored value there is nothing to compare against, so no change is reported.
  EXPECT_FALSE(storage_.HasCacheNumberChanged());
}

TEST_F(MessageStorageTest, IdentifiersThatAreNoFolderNamesLeaveEveryFolderEmpty) {
  struct Case {
    const char* name;
    const wchar_t* license;
    const wchar_t* source;
    const wchar_t* language;
    bool logged;
  };
  // An empty License or language only empties the folders; a slash, a backslash, or a "." or ".."
  // part empties them and also logs "Message cache folders not set".
  const Case kCases[] = {
      {"empty license", L"", L"S1", L"en", false},
      {"empty language", L"L1", L"S1", L"", false},
      {"license climbs out of the tree", L"../../x", L"S1", L"en", true},
      {"source with a slash", L"L1", L"a/b", L"en", true},
      {"license with a backslash", L"..\\..\\x", L"S1", L"en", true},
      {"language dot dot", L"L1", L"S1", L"..", true},
      {"language dot", L"L1", L"S1", L".", true},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    testing::TempRoot root;
    testing::LevelTwoLog log(root);
    FakeProvider product(
        {{kTokenLicense, row.license}, {kTokenSourceID, row.source}, {kTokenLangCode, row.language}});
    CMessageStorageInfo storage;
    EXPECT_TRUE(storage.Initialize(kKey, WTokenReplacer(&product)));
    for (bool current : {true, false}) {
      EXPECT_EQ(storage.GetCacheFolder(current), WStringEx());
      EXPECT_EQ(storage.GetMessagesFolder(current), WStringEx());
      EXPECT_EQ(storage.GetWorkflowFolder(current), WStringEx());
    }
    EXPECT_EQ(storage.GetPreloadedMessagesFolder(), WStringEx());
    EXPECT_EQ(storage.GetActiveWorkflowFolder(), WStringEx());
    // Every row leaves nothing in HKCU, yet the current number reads 2, the number a first start
    // uses.
    EXPECT_EQ(StoredNumber(HKEY_CURRENT_USER), std::nullopt);
    EXPECT_EQ(storage.GetCacheNumber(true), 2);
    EXPECT_EQ(log.Text().find("Message cache folders not set") != std::string::npos, row.logged);
    // The identifiers are still the storage's token values.
    EXPECT_EQ(storage.ReplaceTokens(L"<License>|<LangCode>"),
              WStringEx(row.license) + L"|" + row.language);
  }
}

// A second Init rebuilds the folders from the new identifiers; a third with an unsafe License
// clears both the user and the preloaded folders left by the one before.
TEST_F(MessageStorageTest, ANewIdentityReplacesTheFolders) {
  Init(L"L1", L"S1", L"en");
  ASSERT_FALSE(storage_.GetCacheFolder(true).empty());
  Init(L"L2", L"", L"FR");
  EXPECT_EQ(storage_.GetCacheFolder(true), User(L"/Mirat/Messages/L2_/FR/MessageCache2"));
  Init(L"../L3", L"", L"FR");
  EXPECT_EQ(storage_.GetCacheFolder(true), WStringEx());
  EXPECT_EQ(storage_.GetPreloadedMessagesFolder(), WStringEx());
}

TEST_F(MessageStorageTest, AnswersItsThreeTokensOnly) {
  Init(L"L1", L"", L"EN");
  // Token names match in any case, as <LANGCODE> shows, and a token other than the three, such as
  // <LC>, is left as written.
  EXPECT_EQ(storage_.ReplaceTokens(L"<License>_<SourceID>/<LANGCODE>/<LC>"),
            WStringEx(L"L1_/EN/<LC>"));
  WStringEx value = L"stale";
  // A token of its own with an empty value still returns true and overwrites the old value with
  // empty text; a token it does not own returns false.
  EXPECT_TRUE(storage_.GetTokenValue(kTokenSourceID, value));
  EXPECT_EQ(value, WStringEx());
  EXPECT_FALSE(storage_.GetTokenValue(kTokenLC, value));
}

TEST_F(MessageStorageTest, AssignmentCopiesValuesAndBindsTheCopysOwnReplacer) {
  StoreNumber(HKEY_CURRENT_USER, 1);
  Init(L"L1", L"S1", L"EN");
  FakeProvider stranger({{kTokenLC, L"7"}});
  CMessageStorageInfo copy;
  // The copy's next provider is set before the assignment, yet afterwards it reads null, like that
  // of storage_, which has none set; the copy-constructed one reads null too.
  copy.SetNextProvider(&stranger);
  copy = storage_;
  CMessageStorageInfo constructed(storage_);

  // The original moves on; the copies keep what they were given.
  storage_.SwitchCache(false);
  Init(L"L2", L"S2", L"DE");
  for (const CMessageStorageInfo* each : {&copy, &constructed}) {
    // <LC> stays unreplaced in both copies, so the stranger provider once set on copy is not
    // consulted.
    EXPECT_EQ(each->ReplaceTokens(L"<License>_<SourceID>_<LangCode>_<LC>"),
              WStringEx(L"L1_S1_EN_<LC>"));
    EXPECT_EQ(each->GetCacheNumber(true), 1);
    EXPECT_EQ(each->GetCacheFolder(true), User(L"/Mirat/Messages/L1_S1/EN/MessageCache1"));
    EXPECT_EQ(each->GetPreloadedMessagesFolder(),
              Common(L"/Mirat/Messages/L1_S1/EN/MessageCache1/Messages"));
    EXPECT_EQ(each->GetRegistryKey(), WStringEx(kKey));
    EXPECT_EQ(each->GetNextProvider(), nullptr);
  }
}

TEST_F(MessageStorageTest, ActiveWorkflowFolderFallsBackToThePreloadedCache) {
  Init(L"L1", L"S1", L"en");
  // The active workflow folder is the preloaded one until the current cache's workflow folder
  // exists on disk; once that folder is created, it becomes the answer.
  EXPECT_EQ(storage_.GetActiveWorkflowFolder(), storage_.GetPreloadedWorkflowFolder());
  std::filesystem::create_directories(std::wstring(storage_.GetWorkflowFolder(true)));
  EXPECT_EQ(storage_.GetActiveWorkflowFolder(), storage_.GetWorkflowFolder(true));
}

}  // namespace
}  // namespace MRTTAV
