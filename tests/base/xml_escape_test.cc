/*
 * Checks that XmlEscape replaces the five markup characters and leaves other text, accented
 * letters included, unchanged, and that CDataSafe splits any "]]>" so a value cannot end its CDATA
 * section.
 */
#include "framework/base/xml_escape.h"

#include <gtest/gtest.h>

namespace MRTTAV {
namespace {

TEST(XmlEscape, EscapesMarkupCharacters) {
  EXPECT_EQ(XmlEscape(L"a\"b<c&d"), L"a&quot;b&lt;c&amp;d");
  EXPECT_EQ(XmlEscape(L"x>y'z"), L"x&gt;y&apos;z");
  EXPECT_EQ(XmlEscape(L"plain é"), L"plain é");
}

TEST(XmlEscape, CDataCannotBeEndedByTheValue) {
  EXPECT_EQ(CDataSafe(L"m]]>1"), L"m]]]]><![CDATA[>1");
  EXPECT_EQ(CDataSafe(L"m1"), L"m1");
}

}  // namespace
}  // namespace MRTTAV
