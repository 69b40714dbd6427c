// The replacer's XML mode: values expanded as the plain scan expands them, then
// escaped once; the template's markup untouched.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "framework/tokens/token_replacer.h"
#include "framework/tokens/token_table.h"
#include "tav/platform/xml_document.h"
#include "tests/tokens/fake_provider.h"

namespace MRTTAV {
namespace {

using testing::FakeProvider;
using testing::kGrow;
using testing::kLeaf;
using testing::kPing;
using testing::kPong;

using TokenReplacerXmlTest = testing::RecursiveTokensTest;

TEST_F(TokenReplacerXmlTest, ValuesAreExpandedThenEscapedOnce) {
  struct Case {
    const char* name;
    std::map<int, WStringEx> values;
    const wchar_t* text;
    const wchar_t* want;
  };
  // Nested tokens in a value are replaced first, and the whole expanded value is escaped once. For
  // example, "<License>&<SourceID>" expands to "L<1>&S" and only then becomes "L&lt;1&gt;&amp;S".
  // Unlike the plain scan, a value's "<Source" never joins the template's "ID>", because the value
  // is escaped first. Template text such as "&amp;" or "<Licence>" is never escaped.
  const Case kCases[] = {
      {"plain value", {{kTokenLicense, L"L1"}}, L"<a id=\"<License>\"/>", L"<a id=\"L1\"/>"},
      {"hostile value", {{kTokenLicense, L"a\"b<c&d'e>"}}, L"<a id=\"<License>\"/>",
       L"<a id=\"a&quot;b&lt;c&amp;d&apos;e&gt;\"/>"},
      {"nested token replaced before escaping",
       {{kTokenProductTitle, L"<License>&<SourceID>"}, {kTokenLicense, L"L<1>"},
        {kTokenSourceID, L"S"}},
       L"<ProductTitle>", L"L&lt;1&gt;&amp;S"},
      {"a value's text is never a token of the template", {{kTokenProductTitle, L"<Source"}},
       L"<ProductTitle>ID>", L"&lt;SourceID>"},
      {"an escaped entity in the template stays", {{kTokenLicense, L"&amp;"}},
       L"&amp;<License>", L"&amp;&amp;amp;"},
      {"answer equal to the token is carried as a value", {{kTokenLicense, L"<License>"}},
       L"<License>", L"&lt;License&gt;"},
      {"unanswered token stays", {}, L"x<License>y", L"x<License>y"},
      {"markup and unlisted names untouched", {{kTokenLicense, L"L1"}},
       L"<licenseinfo <Licence> id=\"<License>\">", L"<licenseinfo <Licence> id=\"L1\">"},
      {"empty value", {{kTokenLicense, L""}}, L"[<License>]", L"[]"},
      {"every occurrence and case", {{kTokenLicense, L"&"}}, L"<LICENSE>|<license>",
       L"&amp;|&amp;"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    FakeProvider provider(row.values);
    WTokenReplacer replacer(&provider);
    EXPECT_EQ(replacer.ReplaceTokensInXml(row.text), row.want);
  }
}

TEST_F(TokenReplacerXmlTest, ExpansionKeepsThePlainBound) {
  const int kMax = WTokenReplacer::kMaxReplacementsPerPlace;
  // Leaf answers "<", so the expanded ProductTitle "<<-L1" has both brackets escaped; it costs 4
  // requests: ProductTitle, two leaves and License.
  FakeProvider provider({{kPing, L"<pong>"},
                         {kPong, L"<ping>"},
                         {kGrow, L"<grow>x"},
                         {kLeaf, L"<"},
                         {kTokenProductTitle, L"<leaf><leaf>-<License>"},
                         {kTokenLicense, L"L1"}});
  WTokenReplacer replacer(&provider);
  struct Case {
    const char* name;
    const wchar_t* text;
    std::wstring want;
    size_t requests;
  };
  const Case kCases[] = {
      // The template's token is the first of the 32 replacements; the token left
      // over inside the full place is part of the value and escaped with it.
      {"two values answering each other", L"<ping>", L"&lt;ping&gt;", kMax},
      {"value growing behind its token", L"<grow>", L"&lt;grow&gt;" + std::wstring(kMax, L'x'),
       kMax},
      {"each template token a place of its own", L"<ping>|<ping>", L"&lt;ping&gt;|&lt;ping&gt;",
       2 * kMax},
      {"leaves expand fully", L"<ProductTitle>", L"&lt;&lt;-L1", 4},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    // One provider serves every row, so each row's requests are measured as the growth of asked()
    // since a snapshot taken just before the call.
    const size_t before = provider.asked().size();
    EXPECT_EQ(replacer.ReplaceTokensInXml(row.text), row.want);
    // Checked before the second call below; that call's requests fall outside the count, because
    // the next row takes a new snapshot.
    EXPECT_EQ(provider.asked().size() - before, row.requests);
    // Nothing a value brings in is left as markup.
    EXPECT_EQ(replacer.ReplaceTokensInXml(row.text).find(L'<'), std::wstring::npos);
  }
}

TEST_F(TokenReplacerXmlTest, HostileValuesGiveAWellFormedDocumentThatReadsBackIntact) {
  // The value holds a quote, '<', '&', the CDATA end "]]>", an apostrophe, a non-ASCII letter and
  // a token. It is placed in a double-quoted attribute, a single-quoted attribute and element
  // text, and every place must parse and read back.
  const WStringEx hostile = L"a\"b<c&d]]>'\u00e9<License>";
  FakeProvider provider({{kTokenSN, hostile}, {kTokenLicense, L"L1"}});
  WTokenReplacer replacer(&provider);
  const WStringEx xml =
      replacer.ReplaceTokensInXml(L"<root sn=\"<SN>\" single='<SN>'><SN></root>");
  platform::xml::Document document;
  ASSERT_TRUE(document.LoadXml(xml).ok()) << xml.ToUtf8();
  // Nested tokens are replaced, as the plain scan replaces them; the rest is
  // carried as it was.
  const std::wstring want = L"a\"b<c&d]]>'\u00e9L1";
  EXPECT_EQ(document.Root().GetAttribute(L"sn"), want);
  EXPECT_EQ(document.Root().GetAttribute(L"single"), want);
  EXPECT_EQ(document.Root().Text(), want);
}

// With no provider nothing is answered, so the template, markup included, comes back as given and
// unescaped.
TEST_F(TokenReplacerXmlTest, WithoutProviderTheTemplateStays) {
  WTokenReplacer replacer;
  EXPECT_EQ(replacer.ReplaceTokensInXml(L"<a b=\"<License>\"/>"), L"<a b=\"<License>\"/>");
}

}  // namespace
}  // namespace MRTTAV
