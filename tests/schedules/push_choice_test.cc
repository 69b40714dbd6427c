// The push schedule of a message and the walk over candidates, on documents made
// in the test: defaults from the attributes, ids that cannot name a key, and which
// schedules a choice evaluates.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/schedules/push_choice.h"
#include "tav/platform/text.h"
#include "tests/schedules/schedule_fixture.h"
#include "tests/support/level_two_log.h"

namespace MRTTAV {
namespace {

using ::MRTTAV::testing::FakeClock;
using ::MRTTAV::testing::LevelTwoLog;
using ::MRTTAV::testing::ScheduleTest;

constexpr wchar_t kProductKey[] = L"Software\\Mirat\\Test";

class PushChoiceTest : public ScheduleTest {
 protected:
  XmlNodeList Load(const std::string& xml) {
    EXPECT_TRUE(document_.LoadXmlUtf8("<messages>" + xml + "</messages>").ok());
    return document_.SelectNodes(L"//messages/message");
  }
  static WStringEx Counter(const WStringEx& id) {
    return Value(kLastLaunchCountValue, WStringEx(kProductKey) + L"\\msg\\" + id);
  }
  const PushScheduleContext context_{kProductKey, &FakeClock::Now};
  XmlDocument document_;
};

TEST_F(PushChoiceTest, TheDefaultScheduleComesFromTheAttributes) {
  const XmlNodeList messages = Load(
      "<message id=\"days\" pushdisplayscheduletype=\"DAYS\" pushdisplayscheduleinterval=\"3\"/>"
      "<message id=\"launches\" pushdisplayscheduletype=\"launches\" "
      "pushdisplayscheduleinterval=\"2\"/>"
      "<message id=\"none\"/>");
  const ScheduleRecord want[] = {{1, kEveryNDaysAtStartup, 3, kNoLimit, 0},
                                 {1, kEveryNLaunchesAtStartup, 2, kNoLimit, 0},
                                 {1, kEveryNLaunchesAtStartup, 0, kNoLimit, 0}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ScheduleBlobRecords(PushDefaultSchedule(messages[i])).at(0), want[i]);
  }
  EXPECT_TRUE(IsPushMessageScheduled(messages[0], context_, true));
  FakeClock::Advance(2 * kSecondsPerDay);
  EXPECT_FALSE(IsPushMessageScheduled(messages[0], context_, true));
  FakeClock::Advance(kSecondsPerDay);
  EXPECT_TRUE(IsPushMessageScheduled(messages[0], context_, true));
}

TEST_F(PushChoiceTest, AnIdThatCannotNameAKeyIsNeverDueAndTouchesNoOtherSchedule) {
  LevelTwoLog log(root_);
  const std::string long_id(10000, 'x');
  const XmlNodeList messages = Load("<message id=\"a\"/><message id=\"a\\\"/>"
                                    "<message id=\"a\\b\"/><message/>"
                                    "<message id=\"" + long_id + "\"/>"
                                    "<message id=\"it's &quot;quoted&quot;\"/>");
  ASSERT_TRUE(IsPushMessageScheduled(messages[0], context_, true));
  ASSERT_EQ(Counter(L"a"), L"1");
  for (size_t i = 1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    ScheduleDecision why;
    EXPECT_FALSE(IsPushMessageScheduled(messages[i], context_, true, &why));
    EXPECT_FALSE(why.record.has_value());
  }
  EXPECT_EQ(Counter(L"a"), L"1");
  EXPECT_TRUE(Value(kLastLaunchCountValue, WStringEx(kProductKey) + L"\\msg").empty());
  EXPECT_NE(log.Text().find("the message id \"a\\\" (2 characters) cannot name a registry key"),
            std::string::npos)
      << log.Text();
  EXPECT_NE(log.Text().find("(10000 characters)"), std::string::npos);
  // Quotes are no problem for a key name.
  EXPECT_TRUE(IsPushMessageScheduled(messages[5], context_, true));
  EXPECT_EQ(Counter(L"it's \"quoted\""), L"1");
}

TEST_F(PushChoiceTest, TheWalkStopsAtTheFirstDueCandidate) {
  const XmlNodeList popups = Load(
      "<message id=\"exit\" pushpopupdisplaytrigger=\"exit\"/>"
      "<message id=\"every2\" pushpopupdisplaytrigger=\"Launch\" "
      "pushdisplayscheduleinterval=\"2\"/>"
      "<message id=\"every\" pushpopupdisplaytrigger=\"launch\"/>"
      "<message id=\"later\" pushpopupdisplaytrigger=\"launch\"/>");
  struct Launch {
    const wchar_t* chosen;
    std::vector<std::wstring> walked;
  } launches[] = {
      {L"every2", {L"exit", L"every2"}},
      {L"every", {L"exit", L"every2", L"every"}},
      {L"every2", {L"exit", L"every2"}},
  };
  for (const Launch& launch : launches) {
    const PushChoice choice = SelectPushPopup(popups, kPhaseStartup, true, context_);
    ASSERT_TRUE(choice.chosen);
    EXPECT_EQ(choice.chosen.GetAttribute(L"id"), launch.chosen);
    std::vector<std::wstring> walked;
    for (const PushCandidateVerdict& verdict : choice.walked) walked.push_back(verdict.id);
    EXPECT_EQ(walked, launch.walked);
    EXPECT_FALSE(choice.walked[0].trigger_matches);
    EXPECT_FALSE(choice.walked[0].asked);
  }
  // Neither the exit popup nor the one after the chosen ones was ever evaluated.
  EXPECT_TRUE(Counter(L"exit").empty());
  EXPECT_TRUE(Counter(L"later").empty());
  EXPECT_EQ(Counter(L"every2"), L"3");
  EXPECT_EQ(Counter(L"every"), L"1");

  // At exit only the exit popup is eligible; bubbles have no trigger.
  EXPECT_EQ(SelectPushPopup(popups, kPhaseExit, false, context_).chosen.GetAttribute(L"id"),
            L"exit");
  EXPECT_FALSE(SelectPushPopup(popups, kPhaseAny, false, context_).chosen);
  EXPECT_EQ(SelectPushBubble(popups, false, context_).chosen.GetAttribute(L"id"), L"exit");
}

// A walk reads every schedule ahead in one pass and keeps what it read in step with
// what it writes: launch after launch it decides and stores exactly what asking
// each schedule alone does, through first installs, consumed records, a used-up
// schedule that starts over, a machine-wide schedule and a value name in another
// case.
TEST_F(PushChoiceTest, SchedulesReadAheadDecideAndWriteAsAskingEachAlone) {
  const XmlNodeList popups = Load(
      "<message id=\"new\" pushpopupdisplaytrigger=\"launch\" "
      "pushdisplayscheduleinterval=\"3\"/>"
      "<message id=\"delayed\" pushpopupdisplaytrigger=\"launch\"/>"
      "<message id=\"machine\" pushpopupdisplaytrigger=\"launch\"/>"
      "<message id=\"Cased\" pushpopupdisplaytrigger=\"launch\"/>");
  const WStringEx alone_key = L"Software\\Mirat\\Alone";
  for (const WStringEx& product : {WStringEx(kProductKey), alone_key}) {
    const WStringEx msg = product + L"\\msg\\";
    // Two launches of delay, then every second launch, once.
    StoreBlob(HKEY_CURRENT_USER, kScheduleValue,
              MakeScheduleBlob({{1, kDelay, -1, 2, kLimitUnitCount},
                                {1, kEveryNLaunchesAtStartup, 2, 1, kLimitUnitCount}}),
              msg + L"delayed");
    StoreBlob(HKEY_CURRENT_USER, kOriginalScheduleValue,
              MakeScheduleBlob({{1, kEveryNLaunchesAtStartup, 4, kNoLimit, 0}}), msg + L"delayed");
    StoreBlob(HKEY_LOCAL_MACHINE, kScheduleValue,
              MakeScheduleBlob({{1, kEveryNLaunchesAtStartup, 5, kNoLimit, 0}}), msg + L"machine");
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, msg + L"cased", L"lastlaunchcount", L"6"));
  }
  const PushScheduleContext alone{alone_key, &FakeClock::Now};
  for (int launch = 0; launch < 12; ++launch) {
    SCOPED_TRACE(launch);
    // As a walk asks them, but every one at every launch.
    PushSchedules read_ahead(kProductKey);
    for (XmlNode popup : popups) {
      SCOPED_TRACE(platform::WideToUtf8(popup.GetAttribute(L"id")));
      ScheduleDecision ahead;
      ScheduleDecision each;
      IsPushMessageScheduled(popup, context_, true, &ahead, &read_ahead);
      IsPushMessageScheduled(popup, alone, true, &each);
      EXPECT_EQ(ahead.due, each.due);
      EXPECT_EQ(ahead.reason, each.reason);
      EXPECT_EQ(ahead.records, each.records);
      EXPECT_EQ(ahead.consumed, each.consumed);
      EXPECT_EQ(ahead.restarted, each.restarted);
    }
    FakeClock::Advance(kSecondsPerDay);
  }
  for (XmlNode popup : popups) {
    const WStringEx id = popup.GetAttribute(L"id");
    SCOPED_TRACE(platform::WideToUtf8(id));
    std::vector<RegValueEntry> ahead;
    std::vector<RegValueEntry> each;
    ASSERT_TRUE(RegEnumValues(HKEY_CURRENT_USER, WStringEx(kProductKey) + L"\\msg\\" + id, ahead)
                    .ok());
    ASSERT_TRUE(RegEnumValues(HKEY_CURRENT_USER, alone_key + L"\\msg\\" + id, each).ok());
    ASSERT_EQ(ahead.size(), each.size());
    for (size_t i = 0; i < ahead.size(); ++i) {
      EXPECT_EQ(ahead[i].name, each[i].name);
      EXPECT_EQ(ahead[i].data, each[i].data);
    }
  }
}

}  // namespace
}  // namespace MRTTAV
