/*
 * Exercises CTAVWizard over a workflow folder holding three workflow definitions and three
 * workflow messages. Commands arrive as tavcmd URLs through OnBeforeNavigate. The wizard loads
 * step pages into the frame, the window records these as LoadFrame calls, and Shown reads back the
 * last one. A page appears only after StartWorkflow followed by ContainerLoaded. Tests then check
 * step moves, sequence switches, the offline fallback on timers or a missing FrameDataLoaded, and
 * the admin and online gates.
 */
#include "framework/presentation/tav_wizard.h"

#include <gtest/gtest.h>

#include "tests/presentation/page_fakes.h"
#include "tests/support/level_two_log.h"
#include "tests/workflow/workflow_fixture.h"

namespace MRTTAV {
namespace {

using testing::FakeHostWindow;
using testing::FakeResources;
using testing::FakeServices;
using testing::WorkflowMessage;
using testing::WorkflowMessages;
using Calls = std::vector<std::string>;

// In main's online list, gone has neither a url nor a qualifying message, so it is skipped. offer
// has no url, so its page comes from the qualifying message of highest priority. The offline list
// has one page. sub has two steps for sequence switches, and nothing holds only a step with no
// page.
constexpr char kDefinitions[] =
    "<workflowdefs>"
    " <workflowdef name=\"main\">"
    "  <workflowsteps type=\"online\">"
    "   <workflowstep name=\"s1\" url=\"a.htm\"/>"
    "   <workflowstep name=\"gone\"/>"
    "   <workflowstep name=\"s2\" url=\"b.htm\"><params>p=&lt;License&gt;</params></workflowstep>"
    "   <workflowstep name=\"offer\"><params>x=1</params></workflowstep>"
    "  </workflowsteps>"
    "  <workflowsteps type=\"offline\">"
    "   <workflowstep name=\"o1\" url=\"off.htm\"/>"
    "  </workflowsteps>"
    " </workflowdef>"
    " <workflowdef name=\"sub\">"
    "  <workflowsteps><workflowstep name=\"x1\" url=\"x.htm\"/><workflowstep name=\"x2\" url=\"y.htm\"/>"
    "  </workflowsteps>"
    " </workflowdef>"
    " <workflowdef name=\"nothing\">"
    "  <workflowsteps><workflowstep name=\"gone\"/></workflowsteps>"
    " </workflowdef>"
    "</workflowdefs>";

class WizardTest : public testing::WorkflowFolderTest {
 protected:
  void SetUp() override {
    // Two messages target offer with priorities 1 and 3, and one targets gone with a validity.
    Write(kDefinitions,
          WorkflowMessages(WorkflowMessage("w1", "offer", "priority=\"1\"", "offer1.htm") +
                           WorkflowMessage("w2", "offer", "priority=\"3\"", "offer3.htm") +
                           WorkflowMessage("w3", "gone", "validity=\"/nothing\"", "gone.htm")));
    services_.tokens[L"<License>"] = L"LIC";
    provider_ = std::make_unique<WMessageWorkflow>(Folder());
    // The settings 1000 and 2000 come back as StartTimer 1 and StartTimer 2 after ContainerLoaded.
    wizard_ = std::make_unique<CTAVWizard>(window_, services_, &resources_, *provider_, selector_,
                                           WizardSettings{1000, 2000, {}});
  }
  void Command(const wchar_t* url) { wizard_->OnBeforeNavigate(url); }
  // The page the last LoadFrame put into the frame.
  std::string Shown() const {
    const Calls loads = window_.Calls("LoadFrame");
    // Strips the fixed "LoadFrame workflow " prefix, leaving the url, query and bracketed message
    // id; a step with no params and no message gives "a.htm? []".
    return loads.empty() ? "" : loads.back().substr(std::string("LoadFrame workflow ").size());
  }
  std::string Folder8() const { return WStringEx(Folder()).ToUtf8(); }

  testing::LevelTwoLog log_{root_};
  FakeHostWindow window_;
  FakeServices services_;
  FakeResources resources_;
  CMsgFilter selector_;
  std::unique_ptr<WMessageWorkflow> provider_;
  std::unique_ptr<CTAVWizard> wizard_;
};

// Next skips gone and shows b.htm with <License> replaced by LIC. Then offer shows w2, whose
// priority 3 beats w1's 1, under the folder path. A Next past the end reloads the last step and
// leaves the index at 3.
TEST_F(WizardTest, NextToTheEnd) {
  ASSERT_TRUE(wizard_->StartWorkflow(L"main"));
  Command(L"tavcmd://ContainerLoaded");
  EXPECT_EQ(Shown(), "a.htm? []");
  EXPECT_EQ(window_.Calls("StartTimer"), (Calls{"StartTimer 1 1000", "StartTimer 2 2000"}));
  Command(L"tavcmd://Next");  // skips the step no message qualifies for
  EXPECT_EQ(Shown(), "b.htm?p=LIC []");
  Command(L"tavcmd://Next");  // the workflow message of highest priority
  EXPECT_EQ(Shown(), Folder8() + "/offer3.htm?x=1 [w2]");
  Command(L"tavcmd://Next");  // beyond the end: the last step again
  EXPECT_EQ(Shown(), Folder8() + "/offer3.htm?x=1 [w2]");
  EXPECT_EQ(wizard_->GetCurrentWorkflow()->GetCurrentIndex(), 3);
  EXPECT_EQ(wizard_->GetLastResult(), 0);
}

// Previous with a step name goes back to that step, comparing names ignoring case. Previous
// without one goes back a single shown step.
TEST_F(WizardTest, BackByNameAndByOne) {
  ASSERT_TRUE(wizard_->StartWorkflow(L"main"));
  Command(L"tavcmd://ContainerLoaded");
  Command(L"tavcmd://Next");
  Command(L"tavcmd://Next");
  Command(L"tavcmd://Previous?step=S1");  // names compared ignoring case
  EXPECT_EQ(Shown(), "a.htm? []");
  EXPECT_EQ(wizard_->GetCurrentWorkflow()->GetCurrentIndex(), 0);
  Command(L"tavcmd://Next");
  Command(L"tavcmd://Next");
  Command(L"tavcmd://Previous");
  EXPECT_EQ(Shown(), "b.htm?p=LIC []");
  // Back onto a step that shows nothing moves forward again, to the step it left.
  Command(L"tavcmd://Previous");
  EXPECT_EQ(Shown(), "b.htm?p=LIC []");
  // A name that is not behind the current step changes nothing.
  const size_t loads = window_.Calls("LoadFrame").size();
  Command(L"tavcmd://Previous?step=offer");
  EXPECT_EQ(window_.Calls("LoadFrame").size(), loads);
  // At the first step without a suspended workflow: nothing.
  Command(L"tavcmd://Previous?step=s1");
  Command(L"tavcmd://Previous");
  EXPECT_EQ(Shown(), "a.htm? []");
  EXPECT_EQ(wizard_->GetCurrentWorkflow()->GetName(), L"main");
}

// index accepts 0x1 as 1. SetSequence suspends main and shows sub's step. Previous walks back
// inside sub and, from its first step, resumes main at the step it left. SetLastSequence returns
// to main at once.
TEST_F(WizardTest, SequenceSwitchAndReturn) {
  ASSERT_TRUE(wizard_->StartWorkflow(L"main"));
  Command(L"tavcmd://ContainerLoaded");
  Command(L"tavcmd://Next");
  Command(L"tavcmd://SetSequence?name=sub&index=0x1");
  EXPECT_EQ(Shown(), "y.htm? []");
  EXPECT_EQ(wizard_->GetSuspendedCount(), 1u);
  Command(L"tavcmd://Previous");
  EXPECT_EQ(Shown(), "x.htm? []");
  Command(L"tavcmd://Previous");  // out of the sequence, back where main was
  EXPECT_EQ(Shown(), "b.htm?p=LIC []");
  EXPECT_EQ(wizard_->GetSuspendedCount(), 0u);

  Command(L"tavcmd://SetSequence?name=sub&index=1");
  EXPECT_EQ(Shown(), "y.htm? []");
  Command(L"tavcmd://SetLastSequence");
  EXPECT_EQ(Shown(), "b.htm?p=LIC []");
  EXPECT_EQ(wizard_->GetCurrentWorkflow()->GetName(), L"main");

  // Unknown sequences and a missing name keep the current workflow.
  const size_t loads = window_.Calls("LoadFrame").size();
  Command(L"tavcmd://SetSequence?name=nosuch");
  Command(L"tavcmd://SetSequence?index=1");
  Command(L"tavcmd://SetLastSequence");
  EXPECT_EQ(window_.Calls("LoadFrame").size(), loads);
  EXPECT_EQ(wizard_->GetCurrentWorkflow()->GetName(), L"main");
}

// A FrameLoaded with no FrameDataLoaded before it switches to the offline steps. The services go
// offline and then online again, and only timer 1 restarts.
TEST_F(WizardTest, FrameLoadedWithoutDataGoesOffline) {
  ASSERT_TRUE(wizard_->StartWorkflow(L"main"));
  Command(L"tavcmd://ContainerLoaded");
  services_.calls.clear();
  Command(L"tavcmd://FrameLoaded");
  EXPECT_EQ(Shown(), "off.htm? []");
  EXPECT_EQ(services_.calls, (Calls{"SetOnline false", "SetOnline true"}));
  EXPECT_TRUE(services_.online);
  EXPECT_NE(log_.Text().find("In OnTAVCommand (TAV_COMMAND_FRAMELOADED) - Page problem, did not "
                             "return FrameDataLoaded, going to offline!"),
            std::string::npos);
  EXPECT_EQ(window_.calls.back(), "StartTimer 1 1000");

  // The offline page says it loaded: both timers stop, the container lays out.
  window_.calls.clear();
  Command(L"tavcmd://FrameDataLoaded");
  EXPECT_EQ(window_.calls, (Calls{"StopTimer 1", "StopTimer 2", "Script reLayout('off.htm?')"}));
  // A FrameLoaded after FrameDataLoaded neither ends the dialog nor loads another page.
  Command(L"tavcmd://FrameLoaded");
  EXPECT_TRUE(window_.Calls("EndDialog").empty());
  EXPECT_TRUE(window_.Calls("LoadFrame").empty());
}

// Starting offline shows the offline page. When that page also gives no data there is nothing left
// to try, so the dialog ends with 2 and kResultCancelled.
TEST_F(WizardTest, OfflineWithoutDataEnds) {
  services_.online = false;
  ASSERT_TRUE(wizard_->StartWorkflow(L"main"));
  Command(L"tavcmd://ContainerLoaded");
  EXPECT_EQ(Shown(), "off.htm? []");
  Command(L"tavcmd://FrameLoaded");
  EXPECT_EQ(window_.Calls("EndDialog"), Calls{"EndDialog 2"});
  EXPECT_EQ(wizard_->GetLastResult(), kResultCancelled);
}

// Timer 1 running out switches to the offline page. The watchdog timer does the same while the
// services report online, and ends the dialog once they report offline.
TEST_F(WizardTest, TimerRunOutGoesOffline) {
  ASSERT_TRUE(wizard_->StartWorkflow(L"main"));
  Command(L"tavcmd://ContainerLoaded");
  wizard_->OnTimer(kStepTimerId);
  EXPECT_EQ(Shown(), "off.htm? []");
  // The system counts as online again afterwards, so the next run-out retries
  // the offline steps; once it is offline there is nothing left to try.
  window_.calls.clear();
  wizard_->OnTimer(kLoadWatchdogTimerId);
  EXPECT_EQ(Shown(), "off.htm? []");
  services_.online = false;
  wizard_->OnTimer(kLoadWatchdogTimerId);
  EXPECT_EQ(window_.Calls("EndDialog"), Calls{"EndDialog 2"});
}

// With no page in any step and the services offline, nothing loads, the dialog ends with 2, and
// the log says the page cannot be found.
TEST_F(WizardTest, NothingToShow) {
  ASSERT_TRUE(wizard_->StartWorkflow(L"nothing"));
  services_.online = false;
  Command(L"tavcmd://ContainerLoaded");
  EXPECT_TRUE(window_.Calls("LoadFrame").empty());
  EXPECT_EQ(window_.Calls("EndDialog"), Calls{"EndDialog 2"});
  EXPECT_NE(log_.Text().find("Cannot find the page"), std::string::npos);

  // A workflow that does not exist leaves the wizard with nothing, which ends the same way.
  CTAVWizard other(window_, services_, &resources_, *provider_, selector_);
  EXPECT_FALSE(other.StartWorkflow(L"nosuch"));
  other.OnBeforeNavigate(L"tavcmd://ContainerLoaded");
  EXPECT_EQ(other.GetLastResult(), kResultCancelled);
}

// admin accepts yes or true, and a non-administrator gets the S24 box and kResultCancelled.
// online=yes needs the system online; online=no needs it offline.
TEST_F(WizardTest, Gates) {
  struct Case {
    const char* name;
    const wchar_t* url;
    bool administrator;
    bool online;
    bool runs;
    const char* log;
  };
  const Case kCases[] = {
      {"admin, is one", L"tavcmd://HideMe?admin=yes", true, true, true, nullptr},
      {"admin, is not", L"tavcmd://HideMe?admin=true", false, true, false, "S24"},
      {"online yes, offline", L"tavcmd://HideMe?online=yes", true, false, false,
       "OnTAVCommand - Online Condition not met (system is offline), not executing the command:"},
      {"online no, online", L"tavcmd://HideMe?online=no", true, true, false,
       "OnTAVCommand - Online Condition not met (system is online), not executing the command:"},
      {"online no, offline", L"tavcmd://HideMe?online=no", true, false, true, nullptr},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    window_.calls.clear();
    services_.administrator = row.administrator;
    services_.online = row.online;
    CTAVWizard wizard(window_, services_, &resources_, *provider_, selector_);
    wizard.OnBeforeNavigate(row.url);
    EXPECT_EQ(window_.Calls("Hide").size(), row.runs ? 1u : 0u);
    if (row.log) {
      EXPECT_NE(log_.Text().find(row.log), std::string::npos);
    }
    if (!row.administrator) {
      EXPECT_EQ(window_.calls, Calls{"MessageBox 'S24' 'Title' 0"});
      EXPECT_EQ(wizard.GetLastResult(), kResultCancelled);
    }
  }
}

TEST_F(WizardTest, OwnHandlers) {
  struct Case {
    const wchar_t* url;
    Calls window;
    Calls services;
  };
  // CanContinue's enable compares ignoring case. CallScriptFunc needs funcname and calls with no
  // argument when param is missing. AddTrackingData needs a value. The wizard's Connect also sets
  // the system online. opendoc without parameters calls nothing.
  const Case kCases[] = {
      {L"tavcmd://CanContinue", {"Script EnableContinue(true)"}, {}},
      {L"tavcmd://CanContinue?enable=No", {"Script EnableContinue(false)"}, {}},
      {L"tavcmd://IncrementCounter", {}, {"CountLaunch"}},
      {L"tavcmd://ResetCounter", {}, {"ResetLaunches"}},
      {L"tavcmd://HideMe", {"Hide"}, {}},
      {L"tavcmd://showme", {"Show"}, {}},
      {L"tavcmd://CallScriptFunc?funcname=go&param=7", {"Script go('7')"}, {}},
      {L"tavcmd://CallScriptFunc?funcname=go", {"Script go()"}, {}},
      {L"tavcmd://CallScriptFunc?param=7", {}, {}},
      {L"tavcmd://AddTrackingData?id=m1&name=step&value=3", {}, {"CustomData m1 step=3"}},
      {L"tavcmd://AddTrackingData?id=m1&name=step", {}, {}},
      {L"tavcmd://Connect", {}, {"IsConnected S88", "SetOnline true"}},
      {L"tavcmd://opendoc", {}, {}},
  };
  // Every row runs on the shared wizard, and only the recorded calls are checked, each list
  // cleared first.
  for (const Case& row : kCases) {
    SCOPED_TRACE(WStringEx(row.url).ToUtf8());
    window_.calls.clear();
    services_.calls.clear();
    wizard_->OnBeforeNavigate(row.url);
    EXPECT_EQ(window_.calls, row.window);
    EXPECT_EQ(services_.calls, row.services);
  }
  // With tracking turned off, even a complete AddTrackingData sends nothing to the services.
  services_.tracking_enabled = false;
  services_.calls.clear();
  wizard_->OnBeforeNavigate(L"tavcmd://AddTrackingData?id=m1&name=step&value=3");
  EXPECT_TRUE(services_.calls.empty());
}

}  // namespace
}  // namespace MRTTAV
