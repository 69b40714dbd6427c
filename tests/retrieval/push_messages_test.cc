// The cache queries behind push messages: the candidates of a display type with
// their filtering and priority order, and the safe lookup of a message by id.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/retrieval/msg_xml_handler.h"
#include "tav/platform/text.h"
#include "tav/registry.h"
#include "tests/support/level_two_log.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::testing {
namespace {

// Base key under HKEY_CURRENT_USER. Each msg\<id> subkey may hold a DNDFlag value marking that
// message as not to be displayed.
constexpr wchar_t kTrackingKey[] = L"Software\\Mirat\\Test";

std::vector<std::wstring> Ids(const MessageList& list) {
  std::vector<std::wstring> ids;
  for (XmlNode message : list) ids.push_back(message.GetAttribute(L"id"));
  return ids;
}

class PushMessagesTest : public TempRootTest {
 protected:
  // The cache mixes display types, priorities, time bounds and a visibility condition. The
  // registry gives "dismissed" a DNDFlag of "1" and "first" a DNDFlag of "0"; only "1" counts as
  // marked.
  void SetUp() override {
    handler_.SetFolder((root_.path() / "cache").wstring());
    WriteFileBytes(root_.path() / "cache" / "Messages.xml",
                   "<messages>"
                   "<message id=\"late\" pushdisplaytype=\"Popup\" priority=\"5\"/>"
                   "<message id=\"bubble\" pushdisplaytype=\"Bubble\"/>"
                   "<message id=\"first\" pushdisplaytype=\"Popup\" priority=\"1\"/>"
                   "<message id=\"no-priority\" pushdisplaytype=\"Popup\"/>"
                   "<message id=\"same-as-first\" pushdisplaytype=\"Popup\" priority=\"1\"/>"
                   "<message id=\"expired\" pushdisplaytype=\"Popup\" valid-to=\"1000000000\"/>"
                   "<message id=\"hidden\" pushdisplaytype=\"Popup\" "
                   "visibility=\"/ProductManifest/nothing\"/>"
                   "<message id=\"dismissed\" pushdisplaytype=\"Popup\"/>"
                   "<message id=\"popup-lower-case\" pushdisplaytype=\"popup\"/>"
                   "<message id=\"custom\" pushdisplaytype=\"Custom\"/>"
                   "</messages>");
    RegWriteString(HKEY_CURRENT_USER, WStringEx(kTrackingKey) + L"\\msg\\dismissed", L"DNDFlag",
                   L"1");
    RegWriteString(HKEY_CURRENT_USER, WStringEx(kTrackingKey) + L"\\msg\\first", L"DNDFlag", L"0");
  }

  CMsgXMLHandler handler_;
};

// Type 2 with filtering takes exact "Popup" messages only, so popup-lower-case is left out.
// Expired, invisible and marked ones go into the report in document order, each with its reason.
// The rest sort by ascending priority: no-priority comes first, and equal priorities keep document
// order, first before same-as-first.
TEST_F(PushMessagesTest, FilteredCandidatesComeInPriorityOrderWithoutExcludedOnes) {
  PushFilterReport report;
  EXPECT_EQ(Ids(handler_.GetPushMessages(2, true, kTrackingKey, &report)),
            (std::vector<std::wstring>{L"no-priority", L"first", L"same-as-first", L"late"}));
  ASSERT_EQ(report.excluded.size(), 3u);
  EXPECT_EQ(report.excluded[0].id, L"expired");
  EXPECT_EQ(report.excluded[0].why, PushExclusion::kNotValid);
  EXPECT_EQ(report.excluded[1].why, PushExclusion::kNotVisible);
  EXPECT_EQ(report.excluded[2].id, L"dismissed");
  EXPECT_EQ(report.excluded[2].why, PushExclusion::kDoNotDisplay);
}

// The marks read in one pass (alone, or along with the push schedules) answer as
// asking each mark alone: a key name in another case, a mark that is not "1", an id
// that names a deeper key, or none.
TEST_F(PushMessagesTest, MarksReadInOnePassAnswerAsEachMarkAlone) {
  const WStringEx msg = WStringEx(kTrackingKey) + L"\\msg\\";
  RegWriteString(HKEY_CURRENT_USER, msg + L"Cased", L"dndflag", L"1");
  RegWriteString(HKEY_CURRENT_USER, msg + L"deep\\er", L"DNDFlag", L"1");
  RegWriteString(HKEY_CURRENT_USER, msg + L"text", L"DNDFlag", L"1 ");
  // One schedule set reads the same product key and one reads another product's key. Marks read
  // alone or alongside either must agree with asking IsDoNotDisplayMarked for each id, whatever
  // the ids' case, nesting or values.
  const PushSchedules schedules(kTrackingKey);
  const PushSchedules other_product(L"Software\\Mirat\\Other");
  const DoNotDisplayMarks alone(kTrackingKey);
  const DoNotDisplayMarks along(kTrackingKey, &schedules);
  const DoNotDisplayMarks other(kTrackingKey, &other_product);
  for (const wchar_t* id : {L"dismissed", L"DISMISSED", L"first", L"cased", L"deep\\er",
                            L"\\dismissed", L"deep", L"text", L"missing", L""}) {
    SCOPED_TRACE(platform::WideToUtf8(id));
    const bool want = IsDoNotDisplayMarked(kTrackingKey, id);
    EXPECT_EQ(alone.IsMarked(id), want);
    EXPECT_EQ(along.IsMarked(id), want);
    EXPECT_EQ(other.IsMarked(id), want);
  }
  // "Dismissed" is marked although the key is "dismissed", so the id match ignores case. "deep\er"
  // reaches the nested key and is marked, while "first", holding "0", is not.
  EXPECT_TRUE(alone.IsMarked(L"Dismissed"));
  EXPECT_TRUE(alone.IsMarked(L"deep\\er"));
  EXPECT_FALSE(alone.IsMarked(L"first"));
}

// Display type 1 selects Bubble, 2 selects Popup and 3 selects Custom; 0, 4 and -1 select nothing.
// Without filtering, type 2 returns the Popup messages in document order, including the expired,
// hidden and dismissed ones, with no priority sort.
TEST_F(PushMessagesTest, EachDisplayTypeSelectsItsOwnMessagesExactly) {
  struct Case {
    int type;
    bool filtered;
    std::vector<std::wstring> want;
  } cases[] = {
      {0, false, {}},
      {1, true, {L"bubble"}},
      {2, false, {L"late", L"first", L"no-priority", L"same-as-first", L"expired", L"hidden",
                  L"dismissed"}},
      {3, true, {L"custom"}},
      {4, true, {}},
      {-1, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(Ids(handler_.GetPushMessages(c.type, c.filtered, kTrackingKey)), c.want);
  }
}

// Priorities that are not plain numbers are read from their leading digits after trimming blanks,
// and logged. "high" is read as 0 and "3rd" as 3. The negative value "-2" sorts first and is not
// logged, and the oversized value sorts last.
TEST_F(PushMessagesTest, PrioritiesThatAreNoNumbersAreLoggedAndReadAsTheirDigits) {
  LevelTwoLog log(root_);
  WriteFileBytes(root_.path() / "cache" / "Messages.xml",
                 "<messages>"
                 "<message id=\"words\" pushdisplaytype=\"Bubble\" priority=\"high\"/>"
                 "<message id=\"digits-then-words\" pushdisplaytype=\"Bubble\" priority=\"3rd\"/>"
                 "<message id=\"negative\" pushdisplaytype=\"Bubble\" priority=\"-2\"/>"
                 "<message id=\"huge\" pushdisplaytype=\"Bubble\" "
                 "priority=\"99999999999999999999999\"/>"
                 "<message id=\"two\" pushdisplaytype=\"Bubble\" priority=\" 2 \"/>"
                 "</messages>");
  // Loads the rewritten file explicitly before querying.
  handler_.LoadDocument();
  EXPECT_EQ(Ids(handler_.GetPushMessages(1, true, kTrackingKey)),
            (std::vector<std::wstring>{L"negative", L"words", L"two", L"digits-then-words",
                                       L"huge"}));
  const std::string text = log.Text();
  EXPECT_NE(text.find("the priority \"high\" of message \"words\" is not a number: read as 0"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"3rd\" of message \"digits-then-words\" is not a number: read as 3"),
            std::string::npos);
  EXPECT_EQ(text.find("\"-2\""), std::string::npos);
}

// GetMessageNode compares the given text with each message's id attribute, so quotes, brackets and
// XPath fragments inside an id match only literally. A string shaped to change an XPath expression
// finds nothing. "042" misses "42" because ids compare as text. An empty id returns the first
// message.
TEST(GetMessageNode, TheIdIsComparedNeverParsed) {
  XmlDocument document;
  ASSERT_TRUE(document.LoadXmlUtf8(
      "<messages>"
      "<message id=\"plain\"/>"
      "<message id=\"it's\"/>"
      "<message id='say \"hi\"'/>"
      "<message id=\"a]|//message[@id='plain\"/>"
      "<message id=\"42\"/>"
      "</messages>").ok());
  struct Case {
    std::wstring id;
    std::wstring found;  // empty: nothing
  } cases[] = {
      {L"plain", L"plain"},
      {L"it's", L"it's"},
      {L"say \"hi\"", L"say \"hi\""},
      {L"a]|//message[@id='plain", L"a]|//message[@id='plain"},
      {L"' or '1'='1", L""},
      {L"042", L""},  // compared as text, not as a number
      {L"42", L"42"},
      {std::wstring(10000, L'x'), L""},
      {L"", L"plain"},  // no id: the first message
  };
  for (const Case& c : cases) {
    // The trace is cut to 40 characters so the 10000-character id does not flood the output.
    SCOPED_TRACE(platform::WideToUtf8(c.id.substr(0, 40)));
    XmlNode node = GetMessageNode(document, c.id);
    EXPECT_EQ(node ? node.GetAttribute(L"id") : std::wstring(), c.found);
  }
}

}  // namespace
}  // namespace MRTTAV::testing
