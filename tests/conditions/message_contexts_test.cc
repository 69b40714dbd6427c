// The context filter as a pure function of a message element and a text.
#include "framework/conditions/message_contexts.h"

#include <gtest/gtest.h>

#include <string>

namespace MRTTAV {
namespace {

// Empty pieces between commas are dropped and blanks around each name are trimmed, while blanks
// inside a name are kept. An empty or blank-only list therefore yields no names at all.
TEST(MessageContexts, ContextListIsCommaSeparatedAndTrimmed) {
  EXPECT_EQ(ParseContextList(L" a , b,,c "), (WStringList{L"a", L"b", L"c"}));
  EXPECT_EQ(ParseContextList(L""), WStringList{});
  EXPECT_EQ(ParseContextList(L" , "), WStringList{});
  EXPECT_EQ(ParseContextList(L"one context"), WStringList{L"one context"});
}

// The rows pin these rules. A message with no contexts element matches anything, even when nothing
// is wanted. A message with contexts matches only when a wanted name equals one of its context
// ids, case-sensitively. A message without an id never matches. Contexts nested below other
// children of the message still count, but another message's contexts never do.
TEST(MessageContexts, MatchRules) {
  platform::xml::Document document;
  ASSERT_TRUE(document.LoadXml(
      L"<messages>"
      L"<message id=\"ab\"><contexts><context id=\"a\"/><context id=\"b\"/></contexts></message>"
      L"<message id=\"free\"/>"
      L"<message><contexts><context id=\"a\"/></contexts></message>"
      L"<message id=\"x\"><contexts><context id=\"x\"/></contexts></message>"
      L"<message id=\"nested\"><contents/><more><contexts><context id=\"n\"/></contexts></more></message>"
      L"</messages>").ok());
  struct Case {
    const char* name;
    const wchar_t* message;
    const wchar_t* wanted;
    bool want;
  } const kCases[] = {
      {"one of two contexts wanted", L"//message[@id='ab']", L"b", true},
      {"wanted among others", L"//message[@id='ab']", L"z, a", true},
      {"no wanted context", L"//message[@id='ab']", L"c", false},
      {"case differs", L"//message[@id='ab']", L"A", false},
      {"nothing wanted", L"//message[@id='ab']", L"", false},
      {"no contexts, something wanted", L"//message[@id='free']", L"q", true},
      {"no contexts, nothing wanted", L"//message[@id='free']", L"", true},
      {"no id", L"//message[not(@id)]", L"a", false},
      // Another message's contexts do not count.
      {"only its own contexts", L"//message[@id='x']", L"a", false},
      {"contexts deeper in the message", L"//message[@id='nested']", L"n", true},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Each row picks its message by XPath. The assertion ends the test if the selection found
    // nothing, before the filter is asked.
    platform::xml::Node message = document.SelectSingleNode(row.message);
    ASSERT_TRUE(message);
    EXPECT_EQ(MessageMatchesContexts(message, std::wstring_view(row.wanted)), row.want);
  }
}

}  // namespace
}  // namespace MRTTAV
