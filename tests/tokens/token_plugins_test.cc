/*
 * Tests the token plug-in provider. It reads library file names from the product's TokenPlugIns
 * registry key, loads the libraries from a module folder, registers the token names they report
 * and asks them for values in load order. Initialize only stores its texts. Loading is tried once,
 * on the first value request, and the libraries unload in load order when the provider is
 * destroyed. Each test runs in a fresh temporary root with its own module folder, its own events
 * file and an empty token table.
 */
#include "framework/tokens/token_plugins.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/tokens/token_replacer.h"
#include "framework/tokens/token_table.h"
#include "tav/registry.h"
#include "tests/tokens/fake_provider.h"
#include "tests/support/level_two_log.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using testing::FakeProvider;

constexpr wchar_t kProductKey[] = L"Software\\Mirat\\TestProduct";
constexpr wchar_t kProductCode[] = L"PC123";
// The letter plug-ins read this variable to find the file they append their load and unload lines
// to.
constexpr char kEventsVariable[] = "TAV_TEST_PLUGIN_EVENTS";

// The test plug-ins are copied into a module folder below TAV_ROOT, where a test
// may also put files that are not libraries. Each letter plug-in records its
// loading and unloading in an events file.
class TokenPlugInsTest : public testing::TempRootTest {
 protected:
  // Releasing the table first drops names an earlier test registered. The variable is set,
  // overwriting any old value, before any library loads, so load lines land in this test's file.
  void SetUp() override {
    ReleaseTokenTable();
    modules_ = root_.path() / "modules";
    fs::create_directories(modules_);
    events_ = root_.path() / "events.txt";
    setenv(kEventsVariable, events_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv(kEventsVariable);
    ReleaseTokenTable();
  }

  // Copies a built test plug-in from TAV_TEST_PLUGIN_DIR into the module folder under the same
  // file name.
  void Install(const std::string& file) {
    fs::copy_file(fs::path(TAV_TEST_PLUGIN_DIR) / file, modules_ / file);
  }
  static WStringEx PlugInsKey(const WStringEx& product_key = kProductKey) {
    return product_key + L"\\TokenPlugIns";
  }
  static void List(const WStringEx& name, const WStringEx& file,
                   const WStringEx& product_key = kProductKey) {
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, PlugInsKey(product_key), name, file));
  }
  std::unique_ptr<CTAVPlugIn> MakePlugIns(const WStringEx& product_key = kProductKey) {
    auto plugins = std::make_unique<CTAVPlugIn>();
    EXPECT_EQ(plugins->Initialize(product_key, modules_.wstring() + L"/", kProductCode), 1);
    return plugins;
  }
  std::string Events() const { return testing::ReadFileBytes(events_); }

  fs::path modules_;
  fs::path events_;
};

// Even with a library installed and listed, Initialize loads nothing: the events file stays empty.
TEST_F(TokenPlugInsTest, InitializeKeepsItsTextsAndLoadsNothing) {
  Install("a_plugin.so");
  List(L"DllName", L"a_plugin.so");
  auto plugins = MakePlugIns();
  EXPECT_EQ(plugins->GetRegistryKey(), L"Software\\Mirat\\TestProduct\\TokenPlugIns");
  EXPECT_EQ(plugins->GetModuleFolder(), modules_.wstring() + L"/");
  EXPECT_EQ(plugins->GetProductCode(), kProductCode);
  EXPECT_EQ(Events(), "");
}

// Only values whose names start with DllName in any letter case and that hold a non-empty string
// load a library. Other, DllNameEmpty and the number DllNameNumber are skipped, so d never loads
// and <letter_d> stays. b, whose value was written first, loads first and answers the shared
// <first>.
TEST_F(TokenPlugInsTest, LoadsDllNameValuesInEnumerationOrderAndReleasesInLoadOrder) {
  for (const char* file : {"a_plugin.so", "b_plugin.so", "c_plugin.so", "d_plugin.so"}) {
    Install(file);
  }
  List(L"DllName2", L"b_plugin.so");
  List(L"Other", L"d_plugin.so");
  List(L"dllnameX", L"c_plugin.so");
  List(L"DllNameEmpty", L"");
  ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, PlugInsKey(), L"DllNameNumber", 5));
  List(L"DllName", L"a_plugin.so");
  {
    auto plugins = MakePlugIns();
    WTokenReplacer replacer(plugins.get());
    // No request has reached the provider yet: "first" is no token.
    EXPECT_EQ(replacer.ReplaceTokens(L"<first>"), L"<first>");
    EXPECT_EQ(Events(), "");
    // DELLPRODUCT, which no library answers, loads the libraries on the way; the
    // names they register are tokens for the rest of the scan.
    EXPECT_EQ(replacer.ReplaceTokens(
                  L"<DELLPRODUCT><first>|<letter_a>|<letter_b>|<letter_c>|<letter_d>"),
              L"b|a|b|c|<letter_d>");
    EXPECT_EQ(replacer.ReplaceTokens(L"<first>"), L"b");
    EXPECT_EQ(Events(), "load b\nload c\nload a\n");
  }
  // Destroying the provider at the end of the block unloads b, c and a in the order they were
  // loaded.
  EXPECT_EQ(Events(), "load b\nload c\nload a\nunload b\nunload c\nunload a\n");
}

TEST_F(TokenPlugInsTest, LoadingIsAttemptedOnce) {
  Install("a_plugin.so");
  auto plugins = MakePlugIns();
  WTokenReplacer replacer(plugins.get());
  // The first request finds no key, and loading is not tried again once the key exists, so
  // letter_a never becomes a token. DELLCUSTID, a known token that nothing answers, becomes empty
  // text.
  EXPECT_EQ(replacer.ReplaceTokens(L"[<DELLCUSTID>]"), L"[]");  // no key yet
  List(L"DllName", L"a_plugin.so");
  EXPECT_EQ(replacer.ReplaceTokens(L"[<DELLCUSTID>]<letter_a>"), L"[]<letter_a>");
  EXPECT_EQ(Events(), "");
}

TEST_F(TokenPlugInsTest, NamesAndValues) {
  testing::LevelTwoLog log(root_);
  for (const char* file : {"names_plugin.so", "names_only_plugin.so", "fixed_plugin.so"}) {
    Install(file);
  }
  List(L"DllName", L"names_plugin.so");
  List(L"DllName2", L"names_only_plugin.so");
  List(L"DllName3", L"fixed_plugin.so");
  auto plugins = MakePlugIns();
  // The context answers SourceID and License and passes every other token to the plug-ins.
  FakeProvider context({{kTokenSourceID, L"S1"}, {kTokenLicense, L"ctx-license"}});
  context.SetNextProvider(plugins.get());
  WTokenReplacer chain(&context);
  WTokenReplacer plugins_only(plugins.get());
  ASSERT_EQ(chain.ReplaceTokens(L"<DELLCUSTID>"), L"cust-24");  // loads the libraries

  struct Case {
    const char* name;
    const WTokenReplacer& replacer;
    const wchar_t* text;
    const wchar_t* want;
  };
  // The empty name between the doubled separators takes no identifier, so beta gets 502. Beta's
  // value <SourceID> is replaced again through the whole chain and yields the context's S1, and
  // <BETA> still finds beta. gamma has a name but no value function, so it comes out empty.
  const Case kCases[] = {
      {"registered name", chain, L"<alpha>", L"alpha-value"},
      {"name after a doubled separator", chain, L"<BETA>", L"S1"},
      {"registered without a value", chain, L"[<gamma>]", L"[]"},
      {"library without names answers a fixed id", chain, L"<DELLCUSTID>", L"cust-24"},
      {"answer of length 0", chain, L"[<DELLPRODUCT>]", L"[]"},
      {"the product code is passed", chain, L"<DELLSERVICETAG>", L"PC123"},
      {"answered earlier in the chain", chain, L"<License>", L"ctx-license"},
      {"duplicate name keeps the fixed id", plugins_only, L"<License>", L"plugin-license"},
      {"no library answers", plugins_only, L"[<HWID>]", L"[]"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.replacer.ReplaceTokens(row.text), row.want);
  }
  // License keeps its fixed identifier, so the 503 answer from names_plugin is never requested.
  // extra, which comes after the third and last identifier, is not registered.
  EXPECT_EQ(LookupToken(L"alpha"), 501);
  EXPECT_EQ(LookupToken(L"beta"), 502);
  EXPECT_EQ(LookupToken(L"gamma"), 601);
  EXPECT_EQ(LookupToken(L"License"), kTokenLicense);
  EXPECT_EQ(LookupToken(L"extra"), kTokenNone);  // more names than identifiers

  const std::string text = log.Text();
  EXPECT_NE(text.find("   Token Name Duplicated: license\r\n"), std::string::npos) << text;
}

TEST_F(TokenPlugInsTest, FirstLoadedLibraryWins) {
  Install("a_plugin.so");
  Install("fixed_plugin.so");
  struct Case {
    const char* name;
    const wchar_t* product_key;
    const wchar_t* first;
    const wchar_t* second;
    const wchar_t* want;
  };
  // Each row uses its own product key and an emptied token table, so the other row's listing and
  // names do not carry over. fixed_plugin answers 900 without registering it, so whichever library
  // loads first supplies <first>.
  const Case kCases[] = {
      {"fixed first", L"Software\\Mirat\\One", L"fixed_plugin.so", L"a_plugin.so", L"fixed"},
      {"letter first", L"Software\\Mirat\\Two", L"a_plugin.so", L"fixed_plugin.so", L"a"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    ReleaseTokenTable();
    List(L"DllName", row.first, row.product_key);
    List(L"DllName2", row.second, row.product_key);
    auto plugins = MakePlugIns(row.product_key);
    WTokenReplacer replacer(plugins.get());
    // "first" (900) is registered by the letter library whichever place it has.
    EXPECT_EQ(replacer.ReplaceTokens(L"<DELLPRODUCT><first>"), row.want);
  }
}

// A listed file that does not exist and a file that is not a library are both skipped without
// ending the walk, so a, listed third, still loads.
TEST_F(TokenPlugInsTest, LibrariesThatDoNotLoadAreSkipped) {
  Install("a_plugin.so");
  testing::WriteFileBytes(modules_ / "bogus.so", "not a library\n");
  List(L"DllName", L"missing.so");
  List(L"DllName2", L"bogus.so");
  List(L"DllName3", L"a_plugin.so");
  auto plugins = MakePlugIns();
  WTokenReplacer replacer(plugins.get());
  EXPECT_EQ(replacer.ReplaceTokens(L"<DELLPRODUCT><letter_a>"), L"a");
  EXPECT_EQ(Events(), "load a\n");
}

TEST_F(TokenPlugInsTest, OverlongValueNameEndsTheWalk) {
  for (const char* file : {"a_plugin.so", "b_plugin.so", "c_plugin.so"}) Install(file);
  List(L"DllName", L"a_plugin.so");
  // DllName plus 253 characters gives a 260-character name (7 + 253). Meeting it ends the walk, so
  // only a loads. LoadPlugIns loads without waiting for a value request.
  List(L"DllName" + WStringEx(253, L'x'), L"b_plugin.so");  // 260 characters
  List(L"DllName3", L"c_plugin.so");
  auto plugins = MakePlugIns();
  plugins->LoadPlugIns();
  EXPECT_EQ(Events(), "load a\n");
}

TEST_F(TokenPlugInsTest, ContractBreakersOverrunNothing) {
  Install("breaker_plugin.so");
  Install("inflater_plugin.so");
  struct Case {
    const char* name;
    const wchar_t* product_key;
    std::vector<const wchar_t*> files;
  };
  // In the second row, the inflater raises the length to 100 before declining, so the breaker is
  // handed a larger buffer than its sizing pass asked for.
  const Case kCases[] = {
      {"breaker alone", L"Software\\Mirat\\One", {L"breaker_plugin.so"}},
      {"breaker behind a library that raises the length", L"Software\\Mirat\\Two",
       {L"inflater_plugin.so", L"breaker_plugin.so"}},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    ReleaseTokenTable();
    for (size_t i = 0; i < row.files.size(); ++i) {
      List(L"DllName" + std::to_wstring(i), row.files[i], row.product_key);
    }
    auto plugins = MakePlugIns(row.product_key);
    WTokenReplacer replacer(plugins.get());
    // The name list ends at the announced length ("twoX" is cut to "two"); a
    // value ends at its sizing pass's length whatever buffer the library was
    // handed; an absurd length is no answer.
    EXPECT_EQ(replacer.ReplaceTokens(L"<DELLPRODUCT><one>|<huge>|<two>|<twoX>"),
              L"abc|||<twoX>");
    // The three names take 701 to 703 in order, and twoX, cut from the list, is no name.
    EXPECT_EQ(LookupToken(L"one"), 701);
    EXPECT_EQ(LookupToken(L"huge"), 702);
    EXPECT_EQ(LookupToken(L"two"), 703);
    EXPECT_EQ(LookupToken(L"twoX"), kTokenNone);
  }
}

TEST_F(TokenPlugInsTest, ValuesBringingTokensBackAreBounded) {
  Install("loop_plugin.so");
  List(L"DllName", L"loop_plugin.so");
  auto plugins = MakePlugIns();
  WTokenReplacer replacer(plugins.get());
  const int kMax = WTokenReplacer::kMaxReplacementsPerPlace;
  // Each replacement turns one <twice> into two, so kMax replacements leave kMax + 1 copies.
  std::wstring twice;
  for (int i = 0; i <= kMax; ++i) twice += L"<twice>";
  // Each place allows at most kMaxReplacementsPerPlace replacements. The ping and pong values swap
  // until the limit leaves <ping>, while grow and prefix each gain one x per replacement, ending
  // with kMax x's beside their remaining token.
  EXPECT_EQ(replacer.ReplaceTokens(L"<DELLPRODUCT><ping>|<grow>|<prefix>"),
            L"<ping>|<grow>" + std::wstring(kMax, L'x') + L"|" + std::wstring(kMax, L'x') +
                L"<prefix>");
  EXPECT_EQ(replacer.ReplaceTokens(L"<twice>"), twice);
}

// A null buffer asks for the length only. The 8-character buffer, prefilled with #, receives the 7
// characters and the terminator. An identifier no library answers returns 0.
TEST_F(TokenPlugInsTest, QueryPlugInsReportsTheAnsweringLibrary) {
  Install("fixed_plugin.so");
  List(L"DllName", L"fixed_plugin.so");
  auto plugins = MakePlugIns();

  int length = 0;
  EXPECT_GT(plugins->QueryPlugIns(kProductCode, kTokenDELLCUSTID, nullptr, length), 0);
  EXPECT_EQ(length, 7);  // "cust-24"

  std::wstring buffer(8, L'#');
  length = 7;
  EXPECT_GT(plugins->QueryPlugIns(kProductCode, kTokenDELLCUSTID, buffer.data(), length), 0);
  EXPECT_EQ(std::wstring(buffer.c_str()), L"cust-24");

  length = 0;
  EXPECT_EQ(plugins->QueryPlugIns(kProductCode, 999, nullptr, length), 0);
}

// With no library listed, the query returns 0, while GetTokenValue still reports true and leaves
// the value as it came.
TEST_F(TokenPlugInsTest, QueryWithoutLibrariesAsksNobody) {
  auto plugins = MakePlugIns();
  int length = 0;
  EXPECT_EQ(plugins->QueryPlugIns(kProductCode, kTokenDELLCUSTID, nullptr, length), 0);
  WStringEx value(L"as it came");
  EXPECT_TRUE(plugins->GetTokenValue(kTokenDELLCUSTID, value));
  EXPECT_EQ(value, L"as it came");
}

}  // namespace
}  // namespace MRTTAV
