/*
 * Tests the override data as a token value provider placed in front of a fake product context,
 * along with its initial values, its copying rules and the override element it builds for a
 * request. The table test builds a fresh chain for each row, applies the row's setup, activates
 * the data when asked and replaces tokens through the chain. Inactive data passes every token on.
 * Active data answers the tokens it owns from its own fields, even unset ones, and passes the rest
 * on; tokens unknown to the whole chain stay as they are.
 */
#include "tav/override_data.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "framework/tokens/token_replacer.h"
#include "framework/tokens/token_table.h"
#include "tests/tokens/fake_provider.h"

namespace MRTTAV {
namespace {

using testing::FakeProvider;

// The chain of a product context: override data -> the context (a fake with the
// product's stored values) -> nothing.
class OverrideChain {
 public:
  // The context answers every token the override data owns with a different value, so each
  // expected text shows which of the two answered.
  OverrideChain()
      : context_({{kTokenLicense, L"ctx-license"},
                  {kTokenSourceID, L"ctx-source"},
                  {kTokenLangCode, L"ctx-lang"},
                  {kTokenLC, L"7"},
                  {kTokenProductTitle, L"ctx-title"},
                  {kTokenTotalLaunchCount, L"5"},
                  {kTokenSN, L"ctx-sn"},
                  {kTokenSNF, L"ctx-snf"},
                  {kTokenIsProduct, L"1"},
                  {kTokenSubscriptionReminderShow, L"1"}}),
        replacer_(&override_) {
    // The link is made once both members exist; without it, tokens the override data does not own,
    // such as <LC>, would have no next provider to reach.
    override_.SetNextProvider(&context_);
  }
  WOverideData& data() { return override_; }
  WStringEx Replace(const WStringEx& text) { return replacer_.ReplaceTokens(text); }

 private:
  // Declared before the override data, so it is built first and destroyed last; the replacer,
  // declared last, is given the override data's address.
  FakeProvider context_;
  WOverideData override_;
  WTokenReplacer replacer_;
};

TEST(OverideData, TokensThroughTheChain) {
  struct Case {
    const char* name;
    bool active;
    std::function<void(WOverideData&)> setup;
    const wchar_t* text;
    const wchar_t* want;
  };
  // Leaves every field at its initial value.
  const auto none = [](WOverideData&) {};
  // With the data active, IsProduct reads 0 only when set to 0 and 1 for any other value. SNF
  // copies SN and is empty without it, and SubscriptionReminderShow reads 0 although the context
  // holds 1.
  const Case kCases[] = {
      {"inactive: license set but the context answers",
       false, [](WOverideData& d) { d.SetLicense(L"cmd-license"); }, L"<License>", L"ctx-license"},
      {"inactive: nothing owned", false, none, L"<IsProduct>|<SNF>", L"1|ctx-snf"},
      {"active: text fields",
       true,
       [](WOverideData& d) {
         d.SetLicense(L"lic");
         d.SetSourceID(L"src");
         d.SetLangCode(L"en");
         d.SetProductTitle(L"title");
         d.SetSN(L"sn");
         d.SetProfileID(L"profile");
       },
       L"<License>|<SourceID>|<LangCode>|<ProductTitle>|<SN>|<ProfileID>",
       L"lic|src|en|title|sn|profile"},
      {"active: empty source identifier hides the product's", true, none, L"[<SourceID>]", L"[]"},
      {"active: unset numbers are empty", true, none,
       L"<TotalLaunchCount>|<NumDays>|<TotalDays>|<Status>|<ExtensionPeriod>|"
       L"<SubscriptionReminderDays>|<ST>",
       L"||||||"},
      {"active: set numbers in decimal",
       true,
       [](WOverideData& d) {
         // Zero and negative values print as plain decimals. For these fields only -11111 marks an
         // unset number, while for ST it is -1, which is why ST set to -11111 prints below.
         d.SetTotalLaunchCount(12);
         d.SetNumDays(-1);
         d.SetTotalDays(0);
         d.SetStatus(-11110);
         d.SetExtensionPeriod(30);
         d.SetSubscriptionReminderDays(-10000);
         d.SetST(0);
       },
       L"<TotalLaunchCount>|<NumDays>|<TotalDays>|<Status>|<ExtensionPeriod>|"
       L"<SubscriptionReminderDays>|<ST>",
       L"12|-1|0|-11110|30|-10000|0"},
      {"active: ST of -11111 is a number", true, [](WOverideData& d) { d.SetST(-11111); },
       L"<ST>", L"-11111"},
      {"active: not owned goes to the context", true, none, L"<LC>", L"7"},
      {"active: unknown to the whole chain stays", true, none, L"<HWID>", L"<HWID>"},
      {"active: is-product default", true, none, L"<IsProduct>", L"1"},
      {"active: is-product 0", true, [](WOverideData& d) { d.SetIsProduct(0); }, L"<IsProduct>",
       L"0"},
      {"active: is-product other than 0", true, [](WOverideData& d) { d.SetIsProduct(-3); },
       L"<IsProduct>", L"1"},
      {"active: SNF empty without SN", true, none, L"[<SNF>]|<SubscriptionReminderShow>", L"[]|0"},
      {"active: SNF from SN", true, [](WOverideData& d) { d.SetSN(L"AB-12"); },
       L"<SNF>|<SubscriptionReminderShow>", L"AB-12|0"},
      {"active: country code and address are no tokens", true,
       [](WOverideData& d) { d.SetCountryCode(L"DE"); }, L"<countrycode>", L"<countrycode>"},
  };
  // Each row gets its own chain, so no row's setup or activation carries into another.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    OverrideChain chain;
    row.setup(chain.data());
    // Activation comes after the setup, and the IsActive check shows the flag follows the row
    // alone: setting the license on inactive data does not activate it.
    if (row.active) chain.data().Activate();
    EXPECT_EQ(chain.data().IsActive(), row.active);
    EXPECT_EQ(chain.Replace(row.text), row.want);
  }
}

// Expected start state: inactive, no next provider, ST and HostValueC at -1, IsProduct at 1, the
// other numbers at -11111 and every text empty.
TEST(OverideData, InitialValues) {
  WOverideData d;
  EXPECT_FALSE(d.IsActive());
  EXPECT_EQ(d.GetNextProvider(), nullptr);
  EXPECT_EQ(d.GetST(), -1);
  for (int32_t number : {d.GetNumDays(), d.GetStatus(), d.GetTotalDays(), d.GetHostValueA(),
                         d.GetHostValueB(), d.GetTotalLaunchCount(), d.GetExtensionPeriod(),
                         d.GetSubscriptionReminderDays()}) {
    EXPECT_EQ(number, -11111);
  }
  EXPECT_EQ(d.GetIsProduct(), 1);
  EXPECT_EQ(d.GetHostValueC(), -1);
  // Taking the addresses of the returned references lets one loop check all eight texts.
  for (const WStringEx* text : {&d.GetLicense(), &d.GetSourceID(), &d.GetLangCode(),
                                &d.GetCountryCode(), &d.GetIPAddress(), &d.GetSN(),
                                &d.GetProductTitle(), &d.GetProfileID()}) {
    EXPECT_TRUE(text->empty());
  }
}

// Each value differs from the field's initial one (IsProduct 0 against 1, ST 3 against -1), so a
// field left at its default fails ExpectEveryFieldFilled.
void FillEveryField(WOverideData& d) {
  d.SetLicense(L"lic");
  d.SetSourceID(L"src");
  d.SetLangCode(L"fr");
  d.SetST(3);
  d.SetNumDays(4);
  d.SetCountryCode(L"FR");
  d.SetIPAddress(L"10.0.0.1");
  d.SetStatus(5);
  d.SetTotalDays(6);
  d.SetHostValueA(7);
  d.SetHostValueB(8);
  d.SetSN(L"sn");
  d.SetProductTitle(L"title");
  d.SetTotalLaunchCount(9);
  d.SetExtensionPeriod(10);
  d.SetIsProduct(0);
  d.SetHostValueC(11);
  d.SetSubscriptionReminderDays(12);
  d.SetProfileID(L"profile");
}

void ExpectEveryFieldFilled(const WOverideData& d) {
  EXPECT_EQ(d.GetLicense(), L"lic");
  EXPECT_EQ(d.GetSourceID(), L"src");
  EXPECT_EQ(d.GetLangCode(), L"fr");
  EXPECT_EQ(d.GetST(), 3);
  EXPECT_EQ(d.GetNumDays(), 4);
  EXPECT_EQ(d.GetCountryCode(), L"FR");
  EXPECT_EQ(d.GetIPAddress(), L"10.0.0.1");
  EXPECT_EQ(d.GetStatus(), 5);
  EXPECT_EQ(d.GetTotalDays(), 6);
  EXPECT_EQ(d.GetHostValueA(), 7);
  EXPECT_EQ(d.GetHostValueB(), 8);
  EXPECT_EQ(d.GetSN(), L"sn");
  EXPECT_EQ(d.GetProductTitle(), L"title");
  EXPECT_EQ(d.GetTotalLaunchCount(), 9);
  EXPECT_EQ(d.GetExtensionPeriod(), 10);
  EXPECT_EQ(d.GetIsProduct(), 0);
  EXPECT_EQ(d.GetHostValueC(), 11);
  EXPECT_EQ(d.GetSubscriptionReminderDays(), 12);
  EXPECT_EQ(d.GetProfileID(), L"profile");
}

// Fields copy over. The copy constructor yields an inactive object with no next provider, while
// Assign and = keep the target's own active flag and next provider.
TEST(OverideData, CopiesTakeEveryFieldButTheActiveFlag) {
  FakeProvider next;
  WOverideData source;
  FillEveryField(source);
  source.Activate();
  source.SetNextProvider(&next);

  {
    SCOPED_TRACE("copy constructor");
    WOverideData copy(source);
    ExpectEveryFieldFilled(copy);
    EXPECT_FALSE(copy.IsActive());
    EXPECT_EQ(copy.GetNextProvider(), nullptr);
  }
  {
    SCOPED_TRACE("assign onto an active object in a chain");
    FakeProvider own_next;
    WOverideData target;
    target.Activate();
    target.SetNextProvider(&own_next);
    // The source is active with its own next provider, yet the target stays active and keeps
    // pointing to own_next.
    target.Assign(source);
    ExpectEveryFieldFilled(target);
    EXPECT_TRUE(target.IsActive());
    EXPECT_EQ(target.GetNextProvider(), &own_next);
  }
  {
    SCOPED_TRACE("assign keeps an inactive target inactive");
    WOverideData target;
    target = source;
    ExpectEveryFieldFilled(target);
    EXPECT_FALSE(target.IsActive());
  }
  {
    SCOPED_TRACE("self-assignment");
    // Assigning the object to itself leaves its fields and its active flag unchanged.
    source.Assign(source);
    ExpectEveryFieldFilled(source);
    EXPECT_TRUE(source.IsActive());
  }
}

// The element names one override only: the country code when it is set, otherwise the address, and
// nothing when both are empty. The value is XML-escaped and the line ends in a newline; for
// example, A&"<B> becomes A&amp;&quot;&lt;B&gt;.
TEST(OverideData, RequestOverrideElement) {
  struct Case {
    const char* name;
    const wchar_t* country;
    const wchar_t* address;
    const wchar_t* want;
  };
  const Case kCases[] = {
      {"country code and address: country code only", L"DE", L"10.1.2.3",
       L"<override type=\"countrycode\" value=\"DE\" />\n"},
      {"address only", L"", L"10.1.2.3", L"<override type=\"ipaddress\" value=\"10.1.2.3\" />\n"},
      {"neither", L"", L"", L""},
      {"value escaped", L"A&\"<B>", L"",
       L"<override type=\"countrycode\" value=\"A&amp;&quot;&lt;B&gt;\" />\n"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    WOverideData d;
    d.SetCountryCode(row.country);
    d.SetIPAddress(row.address);
    EXPECT_EQ(d.GetRequestOverrideElement(), row.want);
  }
}

}  // namespace
}  // namespace MRTTAV
