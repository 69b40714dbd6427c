// The facade's push messages as a hosting product drives them: which popup and
// bubble are due in each phase, what the host's display receives, what is held
// back, and whose schedule is committed.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/messaging/messaging_system.h"
#include "tav/override_data.h"
#include "tav/registry.h"
#include "tests/presentation/page_fakes.h"
#include "tests/retrieval/engine_fixture.h"
#include "tests/support/level_two_log.h"

namespace MRTTAV {
namespace {

using ::MRTTAV::testing::EngineTest;
using ::MRTTAV::testing::kProductKey;
using ::MRTTAV::testing::LevelTwoLog;
using ::MRTTAV::testing::WriteFileBytes;

// Four messages for every test: popup-1 is due every 2 launches, has no do-not-show offer, and
// carries a body and a detail content; popup-exit triggers only at exit; the bubble's delay and
// duration are in seconds, and the tests expect them back as 2000 and 8000 ms.
constexpr char kMessages[] =
    "<messages>"
    "<message id=\"popup-5\" pushdisplaytype=\"Popup\" pushpopupdisplaytrigger=\"launch\" "
    "priority=\"5\"/>"
    "<message id=\"popup-1\" title=\"One\" pushdisplaytype=\"Popup\" "
    "pushpopupdisplaytrigger=\"launch\" priority=\"1\" pushdonotshowmeoption=\"absent\" "
    "pushdisplayscheduleinterval=\"2\">"
    "<contents><content type=\"body\" localpath=\"b.htm\" width=\"10\" height=\"20\"/>"
    "<content type=\"detail\" width=\"400\" height=\"300\"/></contents></message>"
    "<message id=\"popup-exit\" pushdisplaytype=\"Popup\" pushpopupdisplaytrigger=\"Exit\"/>"
    "<message id=\"bubble\" title=\"Bubble\" pushdisplaytype=\"Bubble\" pushbubbledelay=\"2\" "
    "duration=\"8\"><contents><content type=\"detail\" localpath=\"d.htm\" width=\"200\" "
    "height=\"100\"/></contents></message>"
    "</messages>";

// The host's display: records what it is offered.
class RecordingDisplay : public IPushMessageDisplay {
 public:
  // Keeps a copy of each popup offered and returns true, so the facade counts it as taken by the
  // host.
  bool ShowPushPopup(const PushMessageDisplay& message) override {
    popups.push_back(message);
    return true;
  }
  bool ShowPushBubble(const PushMessageDisplay& message) override {
    bubbles.push_back(message);
    return true;
  }
  // Entries are kept in the order offered; tests clear them by assigning a fresh RecordingDisplay,
  // which keeps the address registered in SetUp valid.
  std::vector<PushMessageDisplay> popups;
  std::vector<PushMessageDisplay> bubbles;
};

class PushFacadeTest : public EngineTest {
 protected:
  // Order matters: Init must succeed before CreateCore, and the messages document is written and
  // loaded only once the core and its message data exist; the display is registered last.
  void SetUp() override {
    EngineTest::SetUp();
    StartServer();
    system_ = static_cast<CMessagingSystem*>(CreateMessagingSystem());
    ASSERT_TRUE(system_->Init(L"Launch"));
    core_ = system_->CreateCore((root_.path() / "bin").wstring() + L"/", L"", L"", L"",
                                kProductKey, L"", L"");
    ASSERT_NE(core_, nullptr);
    WOverideData overrides;
    overrides.SetLicense(L"1111");
    overrides.SetSourceID(L"2222");
    overrides.SetLangCode(L"en");
    core_->SetOverrideData(overrides);
    data_ = static_cast<CMessageData*>(system_->GetMessageData());
    // Turning retrieval off leaves the Messages.xml written next as the only source of messages.
    data_->SetAutoRetrieve(false);
    WriteFileBytes(Path(data_->GetMessagesFolder(true)) / "Messages.xml", kMessages);
    ASSERT_TRUE(data_->LoadMessagesDocument());
    system_->SetPushMessageDisplay(&display_);
  }
  // A test that shuts the system down itself sets system_ to null, which skips a second Shutdown
  // here.
  void TearDown() override {
    if (system_ != nullptr) system_->Shutdown(0);
    EngineTest::TearDown();
  }
  // Reads the LastLaunchCount value kept under the product key at msg\<id>; the tests expect an
  // empty string for a message whose schedule was never committed.
  static WStringEx Counter(const wchar_t* id) {
    return RegReadString(HKEY_CURRENT_USER, WStringEx(kProductKey) + L"\\msg\\" + id,
                         L"LastLaunchCount");
  }
  // Reduces the offered messages to their ids, in order, so whole sequences can be compared.
  static std::vector<std::wstring> Ids(const std::vector<PushMessageDisplay>& shown) {
    std::vector<std::wstring> ids;
    for (const PushMessageDisplay& message : shown) ids.push_back(message.message_id);
    return ids;
  }

  CMessagingSystem* system_ = nullptr;
  ITAVCore* core_ = nullptr;
  CMessageData* data_ = nullptr;
  RecordingDisplay display_;
};

// phase 0 is launch, 1 exit and 2 any other time; which 0 asks for both kinds, 1 for the bubble
// only and 2 for the popup only; result is 0 when something was due and -1 otherwise.
TEST_F(PushFacadeTest, PhaseAndWhichDecideWhatIsDueAndShown) {
  struct Case {
    const char* name;
    int phase;
    int which;
    bool due;
    int result;
    std::vector<std::wstring> popups;
    std::vector<std::wstring> bubbles;
  } cases[] = {
      {"launch, both", 0, 0, true, 0, {L"popup-1"}, {L"bubble"}},
      {"launch, bubble only", 0, 1, true, 0, {}, {L"bubble"}},
      {"launch, popup only", 0, 2, true, 0, {L"popup-1"}, {}},
      {"exit, both: no bubbles at exit", 1, 0, true, 0, {L"popup-exit"}, {}},
      {"exit, bubble only", 1, 1, false, -1, {}, {}},
      {"other time, both: popups need a trigger", 2, 0, true, 0, {}, {L"bubble"}},
      {"other time, popup only", 2, 2, false, -1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts with fresh schedules, so each sees its first launch.
    RegDeleteKeyTree(HKEY_CURRENT_USER, WStringEx(kProductKey) + L"\\msg");
    // Resets the recorder so each row sees only its own offers.
    display_ = RecordingDisplay();
    // Due is asked before Invoke, so a wrong answer cannot come from a schedule already committed
    // by the same row.
    EXPECT_EQ(system_->IsPushMessageDue(c.phase, c.which), c.due);
    EXPECT_EQ(system_->InvokePushMessage(c.phase, c.which, 77), c.result);
    EXPECT_EQ(Ids(display_.popups), c.popups);
    EXPECT_EQ(Ids(display_.bubbles), c.bubbles);
  }
}

// At launch with popups only, popup-1 is offered first and popup-5 is left alone.
TEST_F(PushFacadeTest, OnlyTheChosenPopupsScheduleIsCommitted) {
  LevelTwoLog log(root_);
  EXPECT_EQ(system_->InvokePushMessage(0, 2, 77), 0);
  ASSERT_EQ(display_.popups.size(), 1u);
  const PushMessageDisplay& shown = display_.popups[0];
  EXPECT_EQ(shown.message_id, L"popup-1");
  EXPECT_EQ(shown.title, L"One");
  EXPECT_EQ(shown.display_type, 2);
  // popup-1 has body 10x20 and detail 400x300; the popup uses 400x300.
  EXPECT_EQ(shown.width, 400);  // the detail content's size first
  EXPECT_EQ(shown.height, 300);
  // pushdonotshowmeoption is "absent" on popup-1, so no do-not-show choice is offered.
  EXPECT_FALSE(shown.offer_do_not_show);
  // The parent window passed to Invoke reaches the display unchanged.
  EXPECT_EQ(shown.parent_window, 77u);
  EXPECT_TRUE(system_->WasPushPopupShown());
  EXPECT_EQ(Counter(L"popup-1"), L"1");
  EXPECT_EQ(Counter(L"popup-5"), L"");
  const std::string text = log.Text();
  // The host callback must sit between the "before" and "after" log lines, and the log must also
  // end with the success line.
  const size_t before = text.find("before OPM-P callback");
  ASSERT_NE(before, std::string::npos) << text;
  EXPECT_LT(before, text.find("after OPM-P callback"));
  EXPECT_NE(text.find("InvokePushMessage OK"), std::string::npos);

  // popup-1 shows every 2 launches: the next launch walks on to popup-5.
  EXPECT_TRUE(system_->IsPushMessageDue(0, 2));
  // Second launch: popup-1 is now expected at count 2 and is not offered; popup-5 is shown and
  // committed at 1.
  EXPECT_EQ(system_->InvokePushMessage(0, 2, 0), 0);
  EXPECT_EQ(Ids(display_.popups), (std::vector<std::wstring>{L"popup-1", L"popup-5"}));
  EXPECT_EQ(Counter(L"popup-1"), L"2");
  EXPECT_EQ(Counter(L"popup-5"), L"1");

  // Looking commits nothing.
  EXPECT_TRUE(system_->IsPushMessageDue(0, 0));
  // With false the lookup only reports; the bubble test below shows that true commits the counter.
  EXPECT_TRUE(system_->IsPushMessageScheduled(L"popup-1", false));
  EXPECT_EQ(Counter(L"popup-1"), L"2");
  EXPECT_EQ(Counter(L"bubble"), L"");
}

// Delay 2 and duration 8 in the document become 2000 and 8000 ms; the size is the bubble's detail
// content, 200x100.
TEST_F(PushFacadeTest, TheBubbleCarriesItsDelayDurationAndDisplayedSize) {
  EXPECT_EQ(system_->InvokePushMessage(0, 1, 5), 0);
  ASSERT_EQ(display_.bubbles.size(), 1u);
  const PushMessageDisplay& shown = display_.bubbles[0];
  EXPECT_EQ(shown.display_type, 1);
  EXPECT_EQ(shown.delay_ms, 2000);
  EXPECT_EQ(shown.duration_ms, 8000);
  EXPECT_EQ(shown.width, 200);
  EXPECT_EQ(shown.height, 100);
  // The bubble has no pushdonotshowmeoption attribute and is expected to offer the choice.
  EXPECT_TRUE(shown.offer_do_not_show);
  // Only a popup sets the popup-shown flag.
  EXPECT_FALSE(system_->WasPushPopupShown());
}

// Without a display of the host's that takes them, the chosen messages open in
// push windows of the host's window service; shutdown ends an open bubble.
TEST_F(PushFacadeTest, MessagesTheDisplayLeavesOpenInPushWindows) {
  // Fake window service: records each placement and URL, owns the fake windows it hands out,
  // counts closes, and reports a 1000x800 work area.
  class PushWindows : public ITAVWindowHost {
   public:
    ITAVHostWindow* OpenWindow(const WStringEx& placement, const WStringEx& url,
                               ITAVPage&) override {
      opened.push_back(placement.ToUtf8() + " " + url.ToUtf8());
      windows.push_back(std::make_unique<testing::FakeHostWindow>());
      return windows.back().get();
    }
    void CloseWindow(ITAVHostWindow*) override { ++closed; }
    std::optional<WorkArea> GetWorkArea() override { return WorkArea{0, 0, 1000, 800}; }
    std::vector<std::string> opened;
    std::vector<std::unique_ptr<testing::FakeHostWindow>> windows;
    int closed = 0;
  } host;
  testing::FakeResources resources;
  // Resources come with the page host; clearing the display afterwards forces both messages into
  // host windows.
  system_->SetPageHost(&host, &resources);
  system_->SetPushMessageDisplay(nullptr);
  EXPECT_EQ(system_->InvokePushMessage(0, 2, 5), 0);
  EXPECT_EQ(system_->InvokePushMessage(0, 1, 5), 0);
  // Each URL carries the message id, the content size, dnd 0 or 1 for the do-not-show offer, and
  // the display type.
  EXPECT_EQ(host.opened,
            (std::vector<std::string>{
                "Push /ui/pushmsg.htm?msgid=popup-1&width=400&height=300&dnd=0&dsptype=popup",
                "Push /ui/pushmsg.htm?msgid=bubble&width=200&height=100&dnd=1&dsptype=bubble"}));
  EXPECT_TRUE(system_->WasPushPopupShown());
  ASSERT_EQ(host.windows.size(), 2u);
  // Each window is 70 taller than its content: 300 becomes 370 for the popup and 100 becomes 170
  // for the bubble.
  EXPECT_EQ(host.windows[0]->calls, std::vector<std::string>{"Place 400x370"});
  // 1000 - 200 - 50, 800 - 170 - 40; hidden for its delay of 2 s.
  EXPECT_EQ(host.windows[1]->calls,
            (std::vector<std::string>{"Place 200x170 at 750,590", "Hide", "StartTimer 1 500"}));

  // Shutdown here rather than in TearDown, so the open bubble's end can be checked.
  system_->Shutdown(0);
  system_ = nullptr;
  // Only the bubble still open is ended with EndDialog 1, yet both windows are closed.
  EXPECT_EQ(host.windows[1]->Calls("EndDialog"), std::vector<std::string>{"EndDialog 1"});
  EXPECT_EQ(host.closed, 2);
}

// Each state holds an all-UI flag, launch/exit/third flags and a launch-blocked flag; only the
// popup is held back, and only in the phase those flags name.
TEST_F(PushFacadeTest, TheHostsUiAnswersHoldPopupsBackButNotBubbles) {
  struct Case {
    const char* name;
    HostUiState state;
    int phase;
    bool popup_shown;
  } cases[] = {
      {"UI suppressed", {true, {false, false, false}, false}, 0, false},
      {"launch UI suppressed, at launch", {false, {true, false, false}, false}, 0, false},
      {"launch UI suppressed, at exit", {false, {true, false, false}, false}, 1, true},
      {"exit UI suppressed, at exit", {false, {false, true, false}, false}, 1, false},
      {"launch blocked, at launch", {false, {false, false, false}, true}, 0, false},
      {"launch blocked, at exit", {false, {false, false, false}, true}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegDeleteKeyTree(HKEY_CURRENT_USER, WStringEx(kProductKey) + L"\\msg");
    display_ = RecordingDisplay();
    // Schedules and recorder are reset first, so each state sees a first launch.
    core_->SetHostUiState(c.state);
    EXPECT_EQ(system_->IsPushMessageDue(c.phase, 2), c.popup_shown);
    // Held back counts as done; the bubble path runs all the same.
    EXPECT_EQ(system_->InvokePushMessage(c.phase, 0, 0), 0);
    EXPECT_EQ(display_.popups.size(), c.popup_shown ? 1u : 0u);
    // The bubble appears at every launch whatever the state, and never at exit.
    EXPECT_EQ(display_.bubbles.size(), c.phase == 0 ? 1u : 0u);
  }
}

// popup-1 dismissed: with true the ids for type 2 (the popups' display_type) leave it out and come
// in a different order; with false all three popups are still listed in document order.
TEST_F(PushFacadeTest, ADismissedMessageIsNoLongerACandidate) {
  system_->SetDoNotDisplay(L"popup-1");
  EXPECT_EQ(data_->GetPushMessageIds(2, true), (WStringList{L"popup-exit", L"popup-5"}));
  EXPECT_EQ(data_->GetPushMessageIds(2, false),
            (WStringList{L"popup-5", L"popup-1", L"popup-exit"}));
  EXPECT_EQ(system_->InvokePushMessage(0, 2, 0), 0);
  // Only popup-5 is left for the launch.
  EXPECT_EQ(Ids(display_.popups), std::vector<std::wstring>{L"popup-5"});
}

// With popup-5 dismissed and popup-1 at 1 of 2 launches, no popup qualifies at launch, and the
// report says why for each.
TEST_F(PushFacadeTest, AChoiceExplainsItselfWithoutCommitting) {
  system_->SetDoNotDisplay(L"popup-5");
  ASSERT_EQ(system_->InvokePushMessage(0, 2, 0), 0);  // popup-1 now at 1 of 2 launches
  PushFilterReport report;
  const PushChoice choice = system_->ChoosePushPopup(0, false, &report);
  // popup-exit fails on its trigger; popup-1 fails its schedule with its interval of 2 and launch
  // count of 1 recorded.
  EXPECT_FALSE(choice.chosen);
  ASSERT_EQ(choice.walked.size(), 2u);
  EXPECT_EQ(choice.walked[0].id, L"popup-exit");
  EXPECT_FALSE(choice.walked[0].trigger_matches);
  EXPECT_EQ(choice.walked[1].id, L"popup-1");
  const ScheduleDecision& why = choice.walked[1].schedule;
  EXPECT_EQ(why.reason, ScheduleReason::kLaunchNotYet);
  ASSERT_TRUE(why.record.has_value());
  EXPECT_EQ(why.record->interval, 2);
  EXPECT_EQ(why.counters.launch_count, 1);
  // The dismissed message does not appear in walked; it is listed once as excluded.
  ASSERT_EQ(report.excluded.size(), 1u);
  EXPECT_EQ(report.excluded[0].id, L"popup-5");
  EXPECT_EQ(report.excluded[0].why, PushExclusion::kDoNotDisplay);
  // Choosing with false left popup-1's counter where the first launch put it.
  EXPECT_EQ(Counter(L"popup-1"), L"1");
}

// With true, a match commits the message's counter, as for the bubble going to 1.
TEST_F(PushFacadeTest, IsPushMessageScheduledFindsTheMessageByItsExactId) {
  EXPECT_TRUE(system_->IsPushMessageScheduled(L"bubble", true));
  EXPECT_EQ(Counter(L"bubble"), L"1");
  EXPECT_FALSE(system_->IsPushMessageScheduled(L"nothing", true));
  // Ids that are not exactly a message's id, even one that begins with a real id, or an empty one,
  // match nothing and leave the counter at 1.
  EXPECT_FALSE(system_->IsPushMessageScheduled(L"bubble' or '1'='1", true));
  EXPECT_FALSE(system_->IsPushMessageScheduled(L"", true));
  EXPECT_EQ(Counter(L"bubble"), L"1");
}

// Without a core, push queries answer false or -1 and no ids are listed, even after Init succeeds.
TEST_F(EngineTest, PushOperationsAnswerNothingBeforeCreateCore) {
  IMessagingSystem* system = CreateMessagingSystem();
  ASSERT_NE(system, nullptr);
  EXPECT_FALSE(system->IsPushMessageDue(0, 0));
  EXPECT_EQ(system->InvokePushMessage(0, 0, 0), -1);
  EXPECT_FALSE(system->IsPushMessageScheduled(L"m1", false));
  ASSERT_TRUE(system->Init(L"Launch"));
  EXPECT_EQ(system->InvokePushMessage(0, 0, 0), -1);
  EXPECT_TRUE(system->GetMessageData()->GetPushMessageIds(2, false).empty());
  system->Shutdown(0);
}

// The product decides when its resource centre is due, except at a launch that
// already showed a push popup.
TEST_F(PushFacadeTest, ResourceCenterIsDueWhenTheProductSaysSoUnlessAPopupWasShown) {
  // Due for every event except 3, and records each event it is asked about.
  class DueResources : public ::MRTTAV::testing::FakeResources {
   public:
    bool IsResourceCenterDue(int32_t event) override {
      asked.push_back(event);
      return event != 3;
    }
    std::vector<int32_t> asked;
  };
  ::MRTTAV::testing::FakeResources plain;
  system_->SetPageHost(nullptr, &plain);
  // The plain fake answers false, so no resource centre is due.
  EXPECT_FALSE(system_->IsResourceCenterDue(0));  // a product without a resource centre

  DueResources resources;
  system_->SetPageHost(nullptr, &resources);
  EXPECT_TRUE(system_->IsResourceCenterDue(0));
  EXPECT_FALSE(system_->IsResourceCenterDue(3));
  // A launch that shows popup-1 sets the popup-shown flag that the next checks depend on.
  ASSERT_EQ(system_->InvokePushMessage(0, 2, 77), 0);
  ASSERT_TRUE(system_->WasPushPopupShown());
  // After that popup, event 0 is not due and the product is not asked; event 2 is still passed on.
  EXPECT_FALSE(system_->IsResourceCenterDue(0));
  EXPECT_TRUE(system_->IsResourceCenterDue(2));
  // Only three questions reach the product: 0, 3 and 2.
  EXPECT_EQ(resources.asked, (std::vector<int32_t>{0, 3, 2}));
}

}  // namespace
}  // namespace MRTTAV
