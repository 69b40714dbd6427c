// UTF-8 to and from the framework's wide text: every length of sequence, the
// replacement of what cannot be encoded or decoded, and long mixed texts.
#include "tav/platform/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace MRTTAV::platform {
namespace {

// The four-byte and replacement rows need wchar_t to hold values above U+FFFF. A surrogate, or a
// value beyond U+10FFFF, has no UTF-8 form and becomes U+FFFD, bytes EF BF BD.
TEST(Utf8Text, EncodesEachLengthAndReplacesWhatIsNoCharacter) {
  struct Case {
    const char* name;
    std::wstring wide;
    std::string utf8;
  };
  const Case kCases[] = {
      {"empty", L"", ""},
      {"ASCII", L"a/b.htm", "a/b.htm"},
      {"two bytes", L"\u00e9", "\xC3\xA9"},
      {"three bytes", L"\u20ac", "\xE2\x82\xAC"},
      {"four bytes", std::wstring(1, static_cast<wchar_t>(0x1F600)), "\xF0\x9F\x98\x80"},
      {"a surrogate", std::wstring(1, static_cast<wchar_t>(0xD800)), "\xEF\xBF\xBD"},
      {"beyond U+10FFFF", std::wstring(1, static_cast<wchar_t>(0x110000)), "\xEF\xBF\xBD"},
      {"mixed", L"x\u00e9y\u20acz", "x\xC3\xA9y\xE2\x82\xACz"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WideToUtf8(row.wide), row.utf8);
  }
}

// Each bad sequence yields one U+FFFD, and decoding goes on at the first byte that did not fit. In
// E2 28 A1, 28 is no continuation byte, so E2 alone is replaced, 28 reads as '(', and the stray A1
// is replaced too. An overlong, surrogate or out-of-range sequence is replaced once as a whole.
TEST(Utf8Text, DecodesAndReplacesBrokenSequences) {
  struct Case {
    const char* name;
    std::string utf8;
    std::wstring wide;
  };
  const Case kCases[] = {
      {"empty", "", L""},
      {"each length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       L"a\u00e9\u20ac" + std::wstring(1, static_cast<wchar_t>(0x1F600))},
      {"cut short at the end", "a\xC3", L"a\xFFFD"},
      {"broken in the middle resumes there", "\xE2\x28\xA1x", L"\xFFFD(\xFFFDx"},
      {"overlong", "\xC0\xAF", L"\xFFFD"},
      {"a surrogate", "\xED\xA0\x80", L"\xFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\xFFFD"},
      {"no lead byte", "\xFF\x80", L"\xFFFD\xFFFD"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf8ToWide(row.utf8), row.wide);
  }
}

TEST(Utf8Text, LongMixedTextsGoBothWays) {
  // A fixed seed makes each run test the same text.
  std::mt19937 random(11);
  std::wstring wide;
  for (int i = 0; i < 20000; ++i) {
    // Mostly ASCII, with characters of every length now and then.
    const wchar_t pick[] = {L'a', L'<', L'\u00e9', L'\u20ac', static_cast<wchar_t>(0x10348)};
    // One character in eight comes from pick; the rest are ASCII from space up to 'y'.
    wide += random() % 8 == 0 ? pick[random() % 5] : static_cast<wchar_t>(L' ' + random() % 90);
  }
  const std::string utf8 = WideToUtf8(wide);
  // Multi-byte characters occur, so the UTF-8 must be longer than the wide text.
  EXPECT_GT(utf8.size(), wide.size());
  EXPECT_EQ(Utf8ToWide(utf8), wide);
}

}  // namespace
}  // namespace MRTTAV::platform
