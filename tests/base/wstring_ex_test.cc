/*
 * Checks WStringEx formatting, search, trimming, replacement, locale-independent case mapping and
 * UTF-8 conversion, and the texts CMsgStatus gives for its codes, mostly through gtest tables
 * whose rows are traced by name or code.
 */
#include "tav/wstring_ex.h"

#include <gtest/gtest.h>

#include "tav/msg_status.h"

namespace MRTTAV {
namespace {

TEST(WStringEx, FormatConversions) {
  struct Case {
    const char* name;
    WStringEx got;
    const wchar_t* want;
  };
  // Beyond plain printf behaviour, %s takes both wide literals and std::wstring, a conversion with
  // no argument prints nothing ("a%sb" gives "ab"), the %I64d size prefix is accepted, and -1
  // through %u prints 4294967295, its 32-bit unsigned value.
  const Case kCases[] = {
      {"text", WStringEx::Format(L"<a id=\"%s\" n=\"%d\" />", L"m1", 3), L"<a id=\"m1\" n=\"3\" />"},
      {"wstring arg", WStringEx::Format(L"%s-%d;", std::wstring(L"x"), -7), L"x--7;"},
      {"unsigned", WStringEx::Format(L"Reason=%u, Error:%u", 5u, 0u), L"Reason=5, Error:0"},
      {"hex pair", WStringEx::Format(L"%04x%04x", 0x409, 0x4b0), L"040904b0"},
      {"upper hex", WStringEx::Format(L"%02X", 0xa), L"0A"},
      {"float", WStringEx::Format(L"MD elapsed time: %.3f seconds", 0.125), L"MD elapsed time: 0.125 seconds"},
      {"percent", WStringEx::Format(L"100%% %s", L"done"), L"100% done"},
      {"missing arg", WStringEx::Format(L"a%sb"), L"ab"},
      {"int64", WStringEx::Format(L"%I64d", int64_t{-9000000000}), L"-9000000000"},
      {"width", WStringEx::Format(L"[%5d|%-3s]", 42, L"x"), L"[   42|x  ]"},
      {"negative as unsigned", WStringEx::Format(L"%u", -1), L"4294967295"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got, std::wstring(row.want));
  }
}

TEST(WStringEx, SearchTrimReplace) {
  WStringEx text(L"  a,b ,, c  ");
  // In "  a,b ,, c  " the first comma is at index 3; starting the search at 4 skips it and finds
  // the one at 6, and text that is absent gives -1.
  EXPECT_EQ(text.Find(L','), 3);
  EXPECT_EQ(text.Find(L"zz"), -1);
  EXPECT_EQ(text.Find(L',', 4), 6);
  EXPECT_EQ(text.Trimmed(), L"a,b ,, c");
  WStringEx path(L"a\\b\\c");
  // Replace returns how many occurrences it changed: two backslashes here, and three
  // non-overlapping "<A>" tokens below.
  EXPECT_EQ(path.Replace(L'\\', L'/'), 2);
  EXPECT_EQ(path, L"a/b/c");
  WStringEx tokens(L"<A><A>x<A>");
  EXPECT_EQ(tokens.Replace(L"<A>", L"1"), 3);
  EXPECT_EQ(tokens, L"11x1");
}

TEST(WStringEx, CaseMappingIgnoresProcessLocale) {
  EXPECT_EQ(WStringEx(L"ÉTÉ Ж ABC").Lower(), L"été ж abc");
  EXPECT_TRUE(WStringEx(L"Software\\MIRAT").EqualsNoCase(L"software\\mirat"));
  EXPECT_TRUE(WStringEx(L"DllName2").StartsWithNoCase(L"dllname"));
}

TEST(WStringEx, Utf8RoundTripAndRepair) {
  WStringEx text(L"a€\U0001F600");
  EXPECT_EQ(text.ToUtf8(), "a\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(WStringEx::FromUtf8(text.ToUtf8()), text);
  // Invalid UTF-8 is repaired rather than rejected: a sequence cut off at the end becomes one
  // U+FFFD, and in the next row each broken byte gets its own U+FFFD while the ASCII between them
  // survives.
  EXPECT_EQ(WStringEx::FromUtf8("a\xC3"), L"a\xFFFD");
  EXPECT_EQ(WStringEx::FromUtf8("\xE2\x28\xA1x"), L"\xFFFD(\xFFFDx");
}

TEST(CMsgStatus, TextForms) {
  struct Case {
    int code;
    const wchar_t* detail;
    const wchar_t* want;
  };
  // Code 0 gives empty text, codes 3 and 5 append the detail after " - ", and an unknown code such
  // as 42 falls back to the text of code 1.
  const Case kCases[] = {
      {0, L"", L""},
      {1, L"", L"Uknown error occured"},
      {2, L"", L"No response from server"},
      {3, L"could not create MSXML document", L"Error using MSXML2 - could not create MSXML document"},
      {4, L"", L"Response is invalid XML"},
      {5, L"No Messages in the response", L"Error extracting messages - No Messages in the response"},
      {42, L"", L"Uknown error occured"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(CMsgStatus(row.code, row.detail).GetText(), std::wstring(row.want));
  }
}

}  // namespace
}  // namespace MRTTAV
