/*
 * Tests the wide-character token replacer against a fake provider that answers identifiers with
 * fixed values and records each request it gets. The scan test builds each row's answers from a
 * shared base map: declined identifiers are removed, then extra answers are laid over it, and each
 * row gets a fresh provider and replacer. Further tests bound recursive expansion per template
 * place, using provider values that feed tokens back into themselves. The buffer form is exercised
 * with an in/out size argument and a template written in place.
 */
#include "framework/tokens/token_replacer.h"

#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/tokens/token_table.h"
#include "tests/tokens/fake_provider.h"

namespace MRTTAV {
namespace {

using testing::FakeProvider;
using testing::kGrow;
using testing::kLeaf;
using testing::kPing;
using testing::kPong;
using testing::kPrefix;
using testing::kTwice;

using TokenReplacerTest = testing::RecursiveTokensTest;

TEST_F(TokenReplacerTest, Scan) {
  // Every scan row starts from these answers. LangCode answers with an empty string, which the
  // "empty value" row uses to show a token replaced by nothing rather than left in place.
  const std::map<int, WStringEx> kBase = {
      {kTokenLicense, L"L1"}, {kTokenSourceID, L"S1"}, {kTokenLangCode, L""}};
  struct Case {
    const char* name;
    std::map<int, WStringEx> extra;  // answers added to kBase for this row
    std::vector<int> declined;       // identifiers of kBase left unanswered in this row
    const wchar_t* text;
    const wchar_t* want;
  };
  // The rows fix what counts as a token. "<<License>>" keeps the outer brackets and replaces the
  // inner token. In "<a <License>" the text "<a " stays and the later token is replaced. A value
  // is scanned again together with the template text after it, so "<Source" joined with the
  // template's "ID>" becomes "<SourceID>" and then "S1". A value equal to its own token comes back
  // once and does not loop.
  const Case kCases[] = {
      {"no tokens", {}, {}, L"plain text", L"plain text"},
      {"simple", {}, {}, L"<License>_<SourceID>", L"L1_S1"},
      {"every letter case resolves", {}, {}, L"<LICENSE>,<License>,<license>", L"L1,L1,L1"},
      {"every occurrence", {}, {}, L"<License>/<License>", L"L1/L1"},
      {"empty value", {}, {}, L"[<LangCode>]", L"[]"},
      {"unlisted name stays", {}, {}, L"<Licence>", L"<Licence>"},
      {"listed name without value stays", {}, {}, L"<ST>", L"<ST>"},
      {"no closing bracket", {}, {}, L"a <License", L"a <License"},
      {"closing bracket missing at the end", {}, {}, L"<License> <SourceID", L"L1 <SourceID"},
      {"doubled brackets", {}, {}, L"<<License>>", L"<L1>"},
      {"markup around a token", {}, {}, L"<licenseinfo id=\"<License>\">",
       L"<licenseinfo id=\"L1\">"},
      {"name holding a bracket", {}, {}, L"<a <License>", L"<a L1"},
      {"empty brackets", {}, {}, L"<>", L"<>"},
      {"value equal to the token", {{kTokenLicense, L"<License>"}}, {}, L"<License><SourceID>",
       L"<License>S1"},
      {"value equal to the token in other case", {{kTokenLicense, L"<LICENSE>"}}, {},
       L"<License>", L"<LICENSE>"},
      {"value brings a token", {{kTokenProductTitle, L"<SourceID>!"}}, {}, L"<ProductTitle>",
       L"S1!"},
      {"value brings markup, not escaped", {{kTokenProductTitle, L"a&b<c"}}, {},
       L"<ProductTitle>", L"a&b<c"},
      {"value brings half a token", {{kTokenProductTitle, L"<Source"}}, {},
       L"<ProductTitle>ID>", L"S1"},
      {"resume after an unanswered token", {}, {kTokenLicense}, L"<License><SourceID>",
       L"<License>S1"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    std::map<int, WStringEx> values = kBase;
    // Declined identifiers are erased before the extras are added, so a row that both declines and
    // answers one identifier ends up answered; in the reverse order the extra answer would be
    // dropped.
    for (int id : row.declined) values.erase(id);
    for (const auto& [id, value] : row.extra) values[id] = value;
    FakeProvider provider(values);
    WTokenReplacer replacer(&provider);
    EXPECT_EQ(replacer.ReplaceTokens(row.text), row.want);
  }
}

// A default-constructed replacer has no provider, so even a name that a provider would answer
// comes back unchanged.
TEST_F(TokenReplacerTest, WithoutProviderNothingIsReplaced) {
  WTokenReplacer replacer;
  EXPECT_EQ(replacer.ReplaceTokens(L"<License>"), L"<License>");
}

TEST_F(TokenReplacerTest, ExpansionIsBoundedPerPlace) {
  const int kMax = WTokenReplacer::kMaxReplacementsPerPlace;
  // "<grow>" answers "<grow>x", so each replacement adds one x behind the token; after kMax
  // replacements the token is left followed by kMax x's.
  const std::wstring grown = L"<grow>" + std::wstring(kMax, L'x');
  std::wstring twice;
  // Each replacement of "<twice>" by "<twice><twice>" adds one token, so kMax replacements leave
  // kMax + 1 copies: the growth is linear, not doubling.
  for (int i = 0; i <= kMax; ++i) twice += L"<twice>";
  struct Case {
    const char* name;
    const wchar_t* text;
    std::wstring want;
    size_t requests;  // values asked for
  };
  // requests counts provider calls, one per replacement. A full place costs kMax;
  // "<ping>|<License>" costs kMax + 1 because the token after the full place is still asked; the
  // leaf row costs 5: ProductTitle, three leaves and License.
  const Case kCases[] = {
      // 32 replacements: ping, pong, ... ending on ping, then the place is full.
      {"two values answering each other", L"<ping>", L"<ping>", kMax},
      {"value growing behind its token", L"<grow>", grown, kMax},
      {"value growing before its token", L"<prefix>", std::wstring(kMax, L'x') + L"<prefix>", kMax},
      {"value holding its token twice grows linearly", L"<twice>", twice, kMax},
      {"the scan goes on after a full place", L"<ping>|<License>", L"<ping>|L1", kMax + 1},
      {"every template token is a place of its own", L"<grow>|<grow>", grown + L"|" + grown,
       2 * kMax},
      {"a value of leaves expands fully", L"<ProductTitle>", L"LLL-L1", 5},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    // The provider is built inside the loop so asked() counts only the current row's requests.
    FakeProvider provider({{kPing, L"<pong>"},
                           {kPong, L"<ping>"},
                           {kGrow, L"<grow>x"},
                           {kPrefix, L"x<prefix>"},
                           {kTwice, L"<twice><twice>"},
                           {kLeaf, L"L"},
                           {kTokenProductTitle, L"<leaf><leaf><leaf>-<License>"},
                           {kTokenLicense, L"L1"}});
    WTokenReplacer replacer(&provider);
    EXPECT_EQ(replacer.ReplaceTokens(row.text), row.want);
    EXPECT_EQ(provider.asked().size(), row.requests);
  }
}

TEST_F(TokenReplacerTest, BufferForm) {
  // "<LC>" (4 characters) becomes "0123456789" (10).
  struct Case {
    const char* name;
    bool with_buffer;
    const wchar_t* text;
    size_t size;
    bool want;
    size_t want_size;
    const wchar_t* want_text;  // the buffer afterwards
  };
  // "<LC>" needs 10 characters plus a terminator, so a capacity of 10 is refused and leaves the
  // template in the buffer, while 11 succeeds. When a buffer is given, size keeps the capacity in
  // every row. Without a buffer the call succeeds and sets size to 0.
  const Case kCases[] = {
      {"no buffer", false, L"", 50, true, 0, nullptr},
      {"capacity equal to the result", true, L"<LC>", 10, false, 10, L"<LC>"},
      {"one more character", true, L"<LC>", 11, true, 11, L"0123456789"},
      {"roomy", true, L"a<LC>b", 40, true, 40, L"a0123456789b"},
      {"result shrinks", true, L"<License>", 10, true, 10, L"L1"},
      {"zero capacity", true, L"", 0, false, 0, L""},
  };
  FakeProvider provider({{kTokenLC, L"0123456789"}, {kTokenLicense, L"L1"}});
  WTokenReplacer replacer(&provider);
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    std::wstring storage(64, L'#');
    // The template and its terminator are copied to the front of 64 '#' characters, so the filler
    // follows the terminator; the later comparison reads only up to the first terminator.
    storage.replace(0, wcslen(row.text) + 1, row.text, wcslen(row.text) + 1);
    size_t size = row.size;
    wchar_t* buffer = row.with_buffer ? storage.data() : nullptr;
    EXPECT_EQ(replacer.ReplaceTokens(buffer, size), row.want);
    EXPECT_EQ(size, row.want_size);
    if (row.want_text != nullptr) {
      EXPECT_EQ(std::wstring(storage.c_str()), row.want_text);
    }
  }
}

TEST_F(TokenReplacerTest, BufferFormReadsAnUnterminatedTemplateUpToItsCapacity) {
  FakeProvider provider({{kTokenLicense, L"L1"}});
  WTokenReplacer replacer(&provider);
  std::wstring storage = L"<License>xyz";  // capacity 9: no terminator within it
  // Nine is exactly the length of "<License>", so the scan must stop at the capacity and never
  // reach "xyz"; the result "L1" plus its terminator fits within the nine.
  size_t size = 9;
  EXPECT_TRUE(replacer.ReplaceTokens(storage.data(), size));
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(std::wstring(storage.c_str()), L"L1");
}

}  // namespace
}  // namespace MRTTAV
