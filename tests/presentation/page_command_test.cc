#include "framework/presentation/page_command.h"

#include <random>

#include <gtest/gtest.h>

namespace MRTTAV {
namespace {

using Params = std::map<WStringEx, WStringEx>;

// One row: the URL, always parsed against the same page URL, with the id and the parameter map
// expected back, names already lowercased.
struct ParseCase {
  const char* name;
  const wchar_t* url;
  int id;
  Params parameters;
};

// Per the table, one level of escapes is undone before the text is split, so "Next%3Fa=1" gives
// Next with a=1. A second level inside a value is undone without splitting, so "a%253Fb%2526c"
// gives the single value "a?b&c". A byte that is not valid UTF-8, such as %FF, becomes U+00FF.
TEST(ParseTAVCommand, Table) {
  const ParseCase kCases[] = {
      {"lower case name", L"tavcmd://next", kCmdNext, {}},
      {"name runs on", L"tavcmd://NextStep", kCmdUnknown, {}},
      {"name ended by slash", L"tavcmd://Previous/step", kCmdPrevious, {}},
      {"not a command url", L"http://example.com/tavcmd://Next", kCmdNotCommand, {}},
      {"scheme word without slashes", L"tavcmd:Next", kCmdNotCommand, {}},
      {"scheme in capitals", L"TAVCMD://Continue", kCmdContinue, {}},
      {"nothing after the prefix", L"tavcmd://", kCmdUnknown, {}},
      {"reserved names are not names", L"tavcmd://8", kCmdUnknown, {}},
      {"escaped name", L"tavcmd://%4Eext", kCmdNext, {}},
      {"unknown command: no parameters read", L"tavcmd://Nope?a=1", kCmdUnknown, {}},
      {"quoted value holds separators", L"tavcmd://Browse/?url='page.htm?a=1&b=2'&width=400",
       kCmdBrowse, {{L"url", L"page.htm?a=1&b=2"}, {L"width", L"400"}}},
      {"double quotes", L"tavcmd://Browse?url=\"a&b\"&w=1", kCmdBrowse,
       {{L"url", L"a&b"}, {L"w", L"1"}}},
      {"unterminated quote runs to the end", L"tavcmd://Browse?url='page.htm&w=1", kCmdBrowse,
       {{L"url", L"page.htm&w=1"}}},
      {"quote closing at the end", L"tavcmd://Browse?url='x'", kCmdBrowse, {{L"url", L"x"}}},
      {"names lowercased, values keep case", L"tavcmd://Browse?URL=Page.HTM", kCmdBrowse,
       {{L"url", L"Page.HTM"}}},
      {"names colliding after lowercasing: the later wins", L"tavcmd://Browse?URL=a&Url=b&url=c",
       kCmdBrowse, {{L"url", L"c"}}},
      {"escaped ? and & separate", L"tavcmd://Browse?url=a%3Fb%26c=d", kCmdBrowse,
       {{L"url", L"a?b"}, {L"c", L"d"}}},
      {"twice escaped ? stays in the value", L"tavcmd://Browse?url=a%253Fb%2526c", kCmdBrowse,
       {{L"url", L"a?b&c"}}},
      {"escaped question mark before the parameters", L"tavcmd://Next%3Fa=1", kCmdNext,
       {{L"a", L"1"}}},
      {"utf-8 escapes", L"tavcmd://Browse?t=%E2%82%AC", kCmdBrowse, {{L"t", L"\u20AC"}}},
      {"a lone escaped byte", L"tavcmd://Browse?t=%FF%41", kCmdBrowse, {{L"t", L"\u00FFA"}}},
      {"bad escapes stay", L"tavcmd://Browse?t=%G1%4", kCmdBrowse, {{L"t", L"%G1%4"}}},
      {"text without = ends the pairs", L"tavcmd://Browse?a=1&junk", kCmdBrowse, {{L"a", L"1"}}},
      {"a name runs to the next =", L"tavcmd://Browse?a=1&junk&b=2", kCmdBrowse,
       {{L"a", L"1"}, {L"junk&b", L"2"}}},
      {"empty value", L"tavcmd://SetCookie?k=&j=2", kCmdSetCookie, {{L"k", L""}, {L"j", L"2"}}},
      {"no ? after the slash", L"tavcmd://Browse/url=x", kCmdBrowse, {}},
      {"DLX", L"tavcmd://dlx", kCmdDLX, {}},
      {"last id", L"tavcmd://ShowMe?x=1", kCmdShowMe, {{L"x", L"1"}}},
  };
  // SCOPED_TRACE puts the row's name on any failure, and the whole map is compared, so an extra or
  // a missing parameter also fails.
  for (const ParseCase& row : kCases) {
    SCOPED_TRACE(row.name);
    const TAVCommand command = ParseTAVCommand(row.url, L"file:///p.htm");
    EXPECT_EQ(command.id, row.id);
    EXPECT_EQ(command.parameters, row.parameters);
  }
}

// parameter_text keeps the quotes but has escapes undone (%20 becomes a space), while the parsed
// value drops the quotes. Name gives the table spelling, and Get finds the lowercased key from a
// name written in capitals.
TEST(ParseTAVCommand, KeepsPageUrlAndParameterText) {
  const TAVCommand command = ParseTAVCommand(L"tavcmd://Browse/?url='a%20b'", L"file:///x.htm");
  EXPECT_EQ(command.page_url, L"file:///x.htm");
  EXPECT_EQ(command.parameter_text, L"url='a b'");
  EXPECT_EQ(command.Name(), L"Browse");
  EXPECT_EQ(command.Get(L"URL"), L"a b");
}

// Reserved ids and ids out of range on either side give an empty name.
TEST(ParseTAVCommand, TableNamesAndReservedIds) {
  EXPECT_EQ(GetCommandName(kCmdLaunchMsgPrivacyDialog), L"LaunchMsgPrivacyDialog");
  for (int reserved : {8, 9, 10, 17, 19, 24, 25, 29, 30, 33, 37, 38}) {
    EXPECT_TRUE(GetCommandName(reserved).empty()) << reserved;
  }
  EXPECT_TRUE(GetCommandName(-1).empty());
  EXPECT_TRUE(GetCommandName(41).empty());
}

// The trailing '&' has nothing after it and adds no entry, so the count is exactly 10000.
TEST(ParseTAVCommand, TenThousandParameters) {
  std::wstring url = L"tavcmd://StoreParam?";
  for (int i = 0; i < 10000; ++i) url += L"p" + std::to_wstring(i) + L"=v" + std::to_wstring(i) + L"&";
  const TAVCommand command = ParseTAVCommand(url, L"");
  ASSERT_EQ(command.parameters.size(), 10000u);
  EXPECT_EQ(command.Get(L"p9999"), L"v9999");
}

// Random URLs built from the pieces the parser cares about: whatever comes in,
// the parse ends, names are lowercased and the id is one the table knows.
TEST(ParseTAVCommand, GeneratedUrls) {
  // The pieces are the scheme in both cases and without slashes, every separator and quote,
  // escapes of those separators, a cut-short UTF-8 sequence, a lone high byte, a truncated escape,
  // a non-ASCII letter and whitespace.
  const std::wstring kPieces[] = {L"tavcmd://", L"TAVCMD://", L"tavcmd", L"Browse", L"next", L"?",
                                  L"/",         L"&",         L"=",      L"'",      L"\"",   L"%",
                                  L"%3F",       L"%26",       L"%25",    L"%27",    L"%E2%82", L"%FF",
                                  L"A",         L"url",       L"\u00C4", L" ",      L"\t",   L"%0"};
  // The fixed seed makes every run build the same URLs, so a failure reproduces.
  std::mt19937 random(16);
  for (int round = 0; round < 5000; ++round) {
    std::wstring url;
    // From 0 to 23 pieces, so the empty URL is among the inputs.
    const int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) url += kPieces[random() % std::size(kPieces)];
    // Forcing the prefix on every third round lets many inputs reach parameter parsing instead of
    // stopping at kCmdNotCommand.
    if (round % 3 == 0) url = L"tavcmd://" + url;
    SCOPED_TRACE(WStringEx(url).ToUtf8());
    const TAVCommand command = ParseTAVCommand(url, L"");
    ASSERT_GE(command.id, kCmdNotCommand);
    ASSERT_LE(command.id, kLastCommandId);
    // A non-negative id must have a name in the table, so no parse yields a reserved id.
    if (command.id >= 0) {
      ASSERT_FALSE(command.Name().empty());
    }
    for (const auto& [name, value] : command.parameters) ASSERT_EQ(name, name.Lower());
    // A second parse of the same text must agree, so the parser keeps no state between calls.
    const TAVCommand again = ParseTAVCommand(url, L"");
    ASSERT_EQ(again.id, command.id);
    ASSERT_EQ(again.parameters, command.parameters);
  }
}

TEST(PageWords, YesAndNo) {
  // Matching ignores case but not extra characters: "yes " with a trailing space, "y", "1" and the
  // empty string are neither yes nor no.
  for (const wchar_t* yes : {L"yes", L"TRUE", L"Yes"}) EXPECT_TRUE(IsYes(yes)) << yes;
  for (const wchar_t* no : {L"no", L"False"}) EXPECT_TRUE(IsNo(no)) << no;
  for (const wchar_t* neither : {L"", L"1", L"y", L"yes "}) {
    EXPECT_FALSE(IsYes(neither));
    EXPECT_FALSE(IsNo(neither));
  }
}

}  // namespace
}  // namespace MRTTAV
