/*
 * Tests ParseStrings, which reads numbered texts out of INI-style bytes into a map, and
 * UiFolderResources, which answers texts and page paths for a UI folder, with the folder's
 * strings.ini taking precedence over built-in texts.
 */
#include "tools/tavcenter/ui_resources.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_root.h"

namespace MRTTAV::tavcenter {
namespace {

TEST(ParseStrings, ReadsNumberedTextsAndSkipsTheRest) {
  // A UTF-8 byte order mark, a ';' comment line and a section header are skipped; keys and values
  // are trimmed and CRLF is accepted; the value keeps any later '=' and may be empty; non-numeric,
  // negative, over-large keys and lines without '=' are dropped; UTF-8 values become wide text.
  const std::map<uint32_t, WStringEx> strings = ParseStrings(
      "\xEF\xBB\xBF; the product's texts\r\n"
      "[strings]\n"
      " 58 = Wirklich abbrechen? \r\n"
      "88=http://127.0.0.1/ping?a=b\n"
      "12=\n"
      "x1=not a number\n"
      "-3=negative\n"
      "99999999999=too large\n"
      "no equals sign\n"
      "24=caf\xC3\xA9");
  const std::map<uint32_t, WStringEx> expected = {
      {58, L"Wirklich abbrechen?"},
      {88, L"http://127.0.0.1/ping?a=b"},
      {12, L""},
      {24, L"caf\u00e9"},
  };
  EXPECT_EQ(strings, expected);
}

class UiFolderResourcesTest : public testing::TempRootTest {};

TEST_F(UiFolderResourcesTest, AnswersThePagesThereAreAndTheProductsTextsBeforeOurs) {
  const std::filesystem::path ui = root_.path() / "TAVUI";
  testing::WriteFileBytes(ui / "OptInOut.htm", "<html></html>");
  {
    // With no strings.ini the built-in texts answer: 58 has an English default, 12 is non-empty
    // and 88 is empty.
    UiFolderResources without(ui.wstring());
    EXPECT_EQ(without.GetString(58), L"Do you want to cancel?");
    EXPECT_FALSE(without.GetString(12).empty());
    EXPECT_EQ(without.GetString(88), L"");
  }
  testing::WriteFileBytes(ui / "strings.ini", "58=Abbrechen?\n88=http://127.0.0.1:1/\n");
  UiFolderResources resources(ui.wstring());
  // strings.ini now overrides the built-in texts for 58 and 88, while a number known to neither
  // gives an empty text.
  EXPECT_EQ(resources.GetString(58), L"Abbrechen?");
  EXPECT_EQ(resources.GetString(88), L"http://127.0.0.1:1/");
  EXPECT_EQ(resources.GetString(7), L"");
  EXPECT_EQ(resources.GetUIFolder(), ui.wstring());
  // The page name "optinout" resolves to the full path of the OptInOut.htm file that exists in the
  // folder.
  EXPECT_EQ(resources.GetPage(L"optinout"), (ui / "OptInOut.htm").wstring());
  // Named but missing, and not named at all.
  EXPECT_EQ(resources.GetPage(L"update"), L"");
  EXPECT_EQ(resources.GetPage(L"OptInOut.htm"), L"");
}

}  // namespace
}  // namespace MRTTAV::tavcenter
