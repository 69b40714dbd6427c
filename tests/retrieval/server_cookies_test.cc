// Server cookies: stored from a response, rendered as cookie lines.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/registry.h"
#include "framework/retrieval/server_cookies.h"
#include "tests/retrieval/request_fixture.h"

namespace MRTTAV {
namespace {

using testing::kProductKey;

// Values written directly under this key are the ones BuildCookieLines(kProductKey) later renders,
// so the tests can plant cookies of any type and size without going through a response.
constexpr wchar_t kCookieKey[] = L"Software\\Acme\\Product\\HUB\\ServerData";

class ServerCookiesTest : public testing::RequestTest {
 protected:
  // The ASSERT only ends this helper when the write fails, not the calling test, so a failed write
  // shows up as a failure here plus a later mismatch.
  static void SetCookie(const WStringEx& name, const WStringEx& value) {
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kCookieKey, name, value));
  }
  // Wraps the given cookie elements in the multipart and servercookies elements. EXPECT is used
  // because an ASSERT cannot sit in a function that returns a value.
  static XmlDocument Response(const wchar_t* cookies) {
    XmlDocument document;
    EXPECT_TRUE(document.LoadXml(WStringEx(L"<multipart><servercookies>") + cookies +
                                 L"</servercookies></multipart>").ok());
    return document;
  }
  // Name and value are inserted verbatim, so callers pass the escaped text they expect to see, for
  // example a&amp;b for a stored a&b.
  static std::wstring Line(const std::wstring& name, const std::wstring& value) {
    return L"\t\t\t<cookie key=\"" + name + L"\" value=\"" + value + L"\" />\n";
  }
};

// Expected order is kept, session, a&b: the planted value comes first and overwriting session with
// s2 keeps its place. gone is deleted, and the keyless, empty-key and valueless entries leave
// nothing behind.
TEST_F(ServerCookiesTest, StoringFollowsTheServerDataRules) {
  SetCookie(L"gone", L"old");
  SetCookie(L"kept", L"still");
  const XmlDocument response = Response(
      L"<cookie key=\"session\" value=\"s1\"/>"
      L"<cookie key=\"gone\" value=\"\"/>"       // an empty value deletes it
      L"<cookie key=\"\" value=\"nobody\"/>"     // no key: ignored
      L"<cookie value=\"no key at all\"/>"
      L"<cookie key=\"novalue\"/>"               // absent value: empty, deletes nothing
      L"<cookie key=\"a&amp;b\" value=\"x&lt;y\"/>"
      L"<cookie key=\"session\" value=\"s2\"/>");  // document order: the last one wins
  // Ignored and deleting entries do not make storing fail.
  EXPECT_TRUE(StoreServerCookies(&response, kProductKey));
  EXPECT_EQ(BuildCookieLines(kProductKey),
            Line(L"kept", L"still") + Line(L"session", L"s2") + Line(L"a&amp;b", L"x&lt;y"));
}

TEST_F(ServerCookiesTest, StoringNeedsAKeyAndADocument) {
  const XmlDocument response = Response(L"<cookie key=\"k\" value=\"v\"/>");
  // An empty product key and a null document are both refused, and neither stores the cookie, as
  // the empty lines below show.
  EXPECT_FALSE(StoreServerCookies(&response, L""));
  EXPECT_FALSE(StoreServerCookies(nullptr, kProductKey));
  EXPECT_EQ(BuildCookieLines(kProductKey), L"");
  // Never loaded, so it has no servercookies element; storing still reports success.
  XmlDocument empty;  // a response without cookies stores nothing and succeeds
  EXPECT_TRUE(StoreServerCookies(&empty, kProductKey));
  EXPECT_EQ(BuildCookieLines(kProductKey), L"");
}

TEST_F(ServerCookiesTest, LinesSkipOtherTypesAndEndAtTheFirstValueThatDoesNotFit) {
  struct Case {
    const char* name;
    std::wstring first_name;
    std::wstring first_value;  // empty: a REG_DWORD instead
    bool first_sent;
    bool rest_sent;
  };
  // 2047 is the longest name that is still sent. One more character, or a surrogate pair that
  // brings it to 2048 UTF-16 units, ends the lines.
  const std::wstring name2047(2047, L'n');
  // 1024 characters make 2048 bytes, which is still sent. Adding one character gives 2050 bytes,
  // which ends the lines.
  const std::wstring data2048(1024, L'v');  // 2048 bytes of UTF-16
  const Case kCases[] = {
      {"a DWORD is skipped", L"count", L"", false, true},
      {"name of 2047 characters", name2047, L"v", true, true},
      {"name of 2048 characters ends it", name2047 + L"n", L"v", false, false},
      {"2048 bytes of data", L"big", data2048, true, true},
      {"2050 bytes of data end it", L"big", data2048 + L"v", false, false},
      {"a name outside the BMP counts two units", std::wstring(2046, L'n') + L"\U0001F600",
       L"v", false, false},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    // Each row starts from an empty key, so the row's value is created first and "after" second.
    RegDeleteKeyTree(HKEY_CURRENT_USER, kCookieKey);
    if (row.first_value.empty()) {
      ASSERT_TRUE(RegWriteNumber(HKEY_CURRENT_USER, kCookieKey, row.first_name, 7));
    } else {
      SetCookie(row.first_name, row.first_value);
    }
    // Shows whether the listing went on past the first value: a skipped DWORD keeps it, an
    // oversized name or value stops it.
    SetCookie(L"after", L"1");
    std::wstring want;
    if (row.first_sent) want += Line(row.first_name, row.first_value);
    if (row.rest_sent) want += Line(L"after", L"1");
    EXPECT_EQ(BuildCookieLines(kProductKey), want);
  }
}

TEST_F(ServerCookiesTest, ABinaryValueTooLargeEndsTheEnumerationToo) {
  SetCookie(L"before", L"1");
  // 2049 bytes, one over the 2048 bytes a string value may hold.
  const std::vector<uint8_t> blob(2049, 0x41);
  ASSERT_TRUE(RegWriteBytes(HKEY_CURRENT_USER, kCookieKey, L"blob", blob.data(),
                            static_cast<uint32_t>(blob.size())));
  SetCookie(L"after", L"2");
  // Unlike a DWORD, the oversized binary value is not skipped: "after" is missing too.
  EXPECT_EQ(BuildCookieLines(kProductKey), Line(L"before", L"1"));
}

TEST_F(ServerCookiesTest, NoKeyNoLines) {
  EXPECT_EQ(BuildCookieLines(L""), L"");
  // A key that does not exist gives the same empty text as an empty key.
  EXPECT_EQ(BuildCookieLines(L"Software\\Nobody"), L"");
}

}  // namespace
}  // namespace MRTTAV
