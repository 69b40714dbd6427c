// The facade's pages: the windows it opens through the host, and the commands
// their pages run against the real product context and registry.
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "framework/base/message_box.h"
#include "framework/messaging/messaging_system.h"
#include "framework/schedules/schedule_record.h"
#include "tav/override_data.h"
#include "tests/support/level_two_log.h"
#include "tav/registry.h"
#include "tav/registry_names.h"
#include "tests/presentation/page_fakes.h"
#include "tests/retrieval/engine_fixture.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using ::MRTTAV::testing::EngineTest;
using ::MRTTAV::testing::FakeHostWindow;
using ::MRTTAV::testing::FakeResources;
using ::MRTTAV::testing::kProductKey;
using ::MRTTAV::testing::LevelTwoLog;
using ::MRTTAV::testing::WriteFileBytes;
using Calls = std::vector<std::string>;

// Records every OpenWindow as "placement url", even when refuse makes it answer null. Created
// windows and their pages are kept in parallel lists so tests can drive a page by index.
class FakeWindowHost : public ITAVWindowHost {
 public:
  ITAVHostWindow* OpenWindow(const WStringEx& placement, const WStringEx& url, ITAVPage& page) override {
    opened.push_back(placement.ToUtf8() + " " + url.ToUtf8());
    if (refuse) return nullptr;
    windows.push_back(std::make_unique<FakeHostWindow>());
    pages.push_back(&page);
    return windows.back().get();
  }
  // A close is recorded as the opened entry at the same index as the window.
  void CloseWindow(ITAVHostWindow* window) override {
    for (size_t i = 0; i < windows.size(); ++i) {
      if (windows[i].get() == window) closed.push_back(opened[i]);
    }
  }
  // A modal dialog runs the page commands of `modal_commands`, then answers the
  // code the page last ended it with (cancel when none).
  int RunModal(ITAVHostWindow* window, uintptr_t parent_window) override {
    modal_parents.push_back(parent_window);
    if (!modal_dialogs) return ITAVWindowHost::RunModal(window, parent_window);
    for (const wchar_t* command : modal_commands) pages.back()->OnBeforeNavigate(command);
    const Calls ends = windows.back()->Calls("EndDialog ");
    return ends.empty() ? kEndDialogCancel : std::stoi(ends.back().substr(10));
  }
  void ShowMessageBox(const WStringEx& text) override { message_boxes.push_back(text.ToUtf8()); }
  Calls opened, closed, message_boxes;
  std::vector<std::unique_ptr<FakeHostWindow>> windows;
  std::vector<ITAVPage*> pages;
  bool refuse = false;
  bool modal_dialogs = true;
  std::vector<const wchar_t*> modal_commands;
  std::vector<uintptr_t> modal_parents;
};

class PageWindowsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartServer();
    CreateSystem();
  }
  // A messaging system whose connectivity check runs against the server
  // configured now.
  void CreateSystem() {
    // The product's own source, as an installation registers it, gives the context
    // its policy folders.
    RegWriteString(HKEY_LOCAL_MACHINE, kProductKey, kSourceIDValue, L"2222");
    system_ = CreateMessagingSystem();
    ASSERT_TRUE(system_->Init(L"Launch"));
    core_ = system_->CreateCore((root_.path() / "bin").wstring() + L"/", L"", L"", L"", kProductKey,
                                L"", L"");
    ASSERT_NE(core_, nullptr);
    WOverideData overrides;
    overrides.SetLicense(L"1111");
    overrides.SetSourceID(L"2222");
    overrides.SetLangCode(L"en");
    core_->SetOverrideData(overrides);
    // No background retrieval, so each test's Messages.xml and registry state stay as written.
    system_->GetMessageData()->SetAutoRetrieve(false);
  }
  void TearDown() override {
    if (system_ != nullptr) system_->Shutdown(0);
    EngineTest::TearDown();
  }

  IMessagingSystem* system_ = nullptr;
  ITAVCore* core_ = nullptr;
  FakeWindowHost host_;
  FakeResources resources_;
};

// With no page host every open fails. A host that refuses still saw the OpenWindow call, with
// placement Center and the centre's page.
TEST_F(PageWindowsTest, NothingOpensWithoutAHost) {
  EXPECT_FALSE(system_->OpenMessageCenter());
  EXPECT_FALSE(system_->OpenWorkflow(L"main"));
  EXPECT_FALSE(system_->SetMessageRotation(true));
  system_->SetPageHost(&host_, &resources_);
  host_.refuse = true;
  EXPECT_FALSE(system_->OpenMessageCenter());
  EXPECT_EQ(host_.opened, Calls{"Center /ui/msgcenter.htm"});
}

// Opens three windows (centre, archive on m7, message window on m7), then drives the centre's
// page, the rotation and the closing of windows.
TEST_F(PageWindowsTest, MessageCenterPagesAct) {
  system_->SetPageHost(&host_, &resources_);
  ASSERT_TRUE(system_->OpenMessageCenter());
  ASSERT_TRUE(system_->OpenMessageArchive(L"m7"));
  ASSERT_TRUE(system_->ShowMessage(L"m7", L""));
  EXPECT_EQ(host_.opened, (Calls{"Center /ui/msgcenter.htm", "Archive /ui/msgarchive.htm?msgid=m7",
                                 "MsgWnd /ui/msgcenter.htm?msgid=m7"}));

  // The centre's page writes the server data and tracks the click of its message.
  host_.windows[0]->script_answers[L"GetCurrentMsgID"] = L"m7";
  // SetCookie returns false from OnBeforeNavigate. It stores session=abc as server data and
  // records a Click on the message the page's script reports (m7) under Center. It also calls the
  // page's ActionCompleted script once.
  EXPECT_FALSE(host_.pages[0]->OnBeforeNavigate(L"tavcmd://SetCookie?session=abc"));
  EXPECT_EQ(GetServerDataValue(kProductKey, L"session"), L"abc");
  EXPECT_TRUE(system_->GetMessageData()->HasEvents(L"m7", L"Center", L"Click"));
  EXPECT_EQ(host_.windows[0]->Calls("Script ActionCompleted").size(), 1u);

  // The messaging system pauses and resumes the centre's rotation.
  EXPECT_TRUE(system_->SetMessageRotation(false));
  // The rotation switch runs as the script call setMsgRotation(false) on the centre's window.
  EXPECT_EQ(host_.windows[0]->Calls("Script setMsgRotation").back(), "Script setMsgRotation(false)");

  // Only the archive closes here; Shutdown then closes the other two, which makes 3 closes.
  system_->CloseMessageArchive();
  EXPECT_EQ(host_.closed, Calls{"Archive /ui/msgarchive.htm?msgid=m7"});
  system_->Shutdown(0);
  system_ = nullptr;
  EXPECT_EQ(host_.closed.size(), 3u);
}

// Reads the "Schedule" value under <product>\msg\<id> and decodes its records; a message with no
// such value gives an empty list.
std::vector<ScheduleRecord> StoredScheduleRecords(const wchar_t* id) {
  std::vector<RegValueEntry> values;
  RegEnumValues(HKEY_CURRENT_USER, WStringEx(kProductKey) + L"\\msg\\" + id, values);
  for (const RegValueEntry& value : values) {
    if (value.name == L"Schedule") return ScheduleBlobRecords(value.data);
  }
  return std::vector<ScheduleRecord>();
}

// "SetSchedule" on a message's own page writes that message's display schedule,
// where the push choice reads it; a page of no single message writes none.
TEST_F(PageWindowsTest, SetScheduleWritesTheShownMessagesSchedule) {
  const auto stored_records = StoredScheduleRecords;
  system_->SetPageHost(&host_, &resources_);
  ASSERT_TRUE(system_->OpenMessageCenter());
  ASSERT_TRUE(system_->ShowMessage(L"m7", L""));
  // Page 0 is the centre, which stands for no single message, so its SetSchedule stores nothing;
  // stored_records(L"") checks that the key with an empty id holds none.
  host_.pages[0]->OnBeforeNavigate(L"tavcmd://SetSchedule?numdays=3");
  // On m7's page, numdays=7 and num_times=2 give one record with event 1, kind 1, interval 7,
  // limit 2 and limit unit 0.
  host_.pages[1]->OnBeforeNavigate(L"tavcmd://SetSchedule?numdays=7&num_times=2");
  EXPECT_TRUE(stored_records(L"").empty());
  EXPECT_EQ(stored_records(L"m7"),
            (std::vector<ScheduleRecord>{{.event = 1, .kind = 1, .interval = 7, .limit = 2,
                                          .limit_unit = 0}}));

  // numdays=-1 replaces the record with one of kind 2, interval -1, limit -1 and limit unit 1; the
  // list still holds just one record.
  host_.pages[1]->OnBeforeNavigate(L"tavcmd://SetSchedule?numdays=-1");
  EXPECT_EQ(stored_records(L"m7"),
            (std::vector<ScheduleRecord>{{.event = 1, .kind = 2, .interval = -1, .limit = -1,
                                          .limit_unit = 1}}));
}

// Without resources, the centre falls back to MsgCenter.htm in the TAVUI folder under the core's
// bin folder.
TEST_F(PageWindowsTest, FallbackPages) {
  system_->SetPageHost(&host_, nullptr);
  ASSERT_TRUE(system_->OpenMessageCenter());
  const std::string bin = (root_.path() / "bin").string();
  EXPECT_EQ(host_.opened, Calls{"Center " + bin + "/TAVUI/MsgCenter.htm"});
}

// The page reports the message a window opens with; a message given to the open
// window is reported by the messaging system, when it is one of the document's.
TEST_F(PageWindowsTest, AnotherMessageInTheOpenWindowIsReportedDisplayed) {
  // The messages are written into the cache before StartMessaging, so ids m1 and m2 belong to the
  // loaded document.
  auto* data = static_cast<CMessageData*>(system_->GetMessageData());
  WriteFileBytes(Path(data->GetMessagesFolder(true)) / "Messages.xml",
                 "<messages><message id=\"m1\"/><message id=\"m2\"/></messages>");
  system_->StartMessaging(0, 1, 0);
  system_->SetPageHost(&host_, &resources_);
  // The first window's message is left for its page to report, so no View is recorded yet.
  ASSERT_TRUE(system_->ShowMessage(L"m1", L""));
  EXPECT_FALSE(data->HasEvents(L"m1", L"Center", L"View"));
  ASSERT_TRUE(system_->ShowMessage(L"m2", L""));
  // Another message given while the window is open is recorded as a Center View by the messaging
  // system itself.
  EXPECT_TRUE(data->HasEvents(L"m2", L"Center", L"View"));
  ASSERT_TRUE(system_->ShowMessage(L"gone", L""));
  // "gone" is not in the document, so no events are recorded for it.
  EXPECT_FALSE(data->HasEvents(L"gone", L"", L""));
  // The host still saw one OpenWindow per ShowMessage call.
  EXPECT_EQ(host_.opened.size(), 3u);
}

// Only the page named "custom" comes from these resources; any other name falls back to the TAVUI
// folder.
TEST_F(PageWindowsTest, MessageWindowAddresses) {
  class OnlyCustomPage : public FakeResources {
   public:
    WStringEx GetPage(const WStringEx& name) override {
      return name == L"custom" ? WStringEx(L"/ui/custom.htm") : WStringEx();
    }
  } only_custom;
  const std::string ui = (root_.path() / "bin" / "TAVUI").string();
  struct Case {
    const char* name;
    ITAVUIResources* resources;
    const wchar_t* page_name;
    std::string address;
  };
  // msgid is appended with "&" when the page name already has a query, else with "?". With
  // resources_, "page.htm?x=1" becomes /ui/page.htm.htm?x=1&msgid=m1. An empty name gives the
  // centre's page or MsgCenter.htm. A name that climbs out of the folder becomes about:blank but
  // keeps its query.
  const Case kCases[] = {
      {"the centre's page", &resources_, L"", "/ui/msgcenter.htm?msgid=m1"},
      {"a named page with a query", &resources_, L"page.htm?x=1", "/ui/page.htm.htm?x=1&msgid=m1"},
      {"a resource page", &only_custom, L"custom", "/ui/custom.htm?msgid=m1"},
      {"the product's folder", &only_custom, L"", ui + "/MsgCenter.htm?msgid=m1"},
      {"a file of the product's folder, with a query", &only_custom, L"page.htm?x=1",
       ui + "/page.htm?x=1&msgid=m1"},
      {"no resources at all", nullptr, L"page.htm", ui + "/page.htm?msgid=m1"},
      {"a page name that leaves the folder", &only_custom, L"../../../etc/passwd?x=1",
       "about:blank?x=1&msgid=m1"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    system_->SetPageHost(&host_, row.resources);
    ASSERT_TRUE(system_->ShowMessage(L"m1", row.page_name));
    EXPECT_EQ(host_.opened.back(), "MsgWnd " + row.address);
  }
}

// The workflow definition and its container page come from the active workflow folder. Opening
// loads the container, and the page then drives the first step and the launch counter.
TEST_F(PageWindowsTest, WorkflowWizard) {
  auto* data = static_cast<CMessageData*>(system_->GetMessageData());
  const fs::path folder(data->GetMainCore()->GetMessageStorage().GetActiveWorkflowFolder().ToUtf8());
  // Defines workflow "main" with one step s1 whose page is a.htm; the next file names the
  // container page.
  WriteFileBytes(folder / "workflowdef.xml",
                 "<workflowdefs><workflowdef name=\"main\"><workflowsteps>"
                 "<workflowstep name=\"s1\" url=\"a.htm\"/></workflowsteps></workflowdef></workflowdefs>");
  WriteFileBytes(folder / "WorkflowMessages.xml",
                 "<wm:workflowmessages xmlns:wm=\"urn:mirat:tav:workflowmessages\"><downloads>"
                 "<download name=\"container\" localpath=\"ui\\container.htm\"/></downloads>"
                 "</wm:workflowmessages>");
  system_->SetPageHost(&host_, &resources_);
  EXPECT_FALSE(system_->OpenWorkflow(L"nosuch"));
  ASSERT_TRUE(system_->OpenWorkflow(L"main"));
  // The container's backslashed localpath ui\container.htm is opened as a path inside the workflow
  // folder.
  EXPECT_EQ(host_.opened, Calls{"Wizard " + (folder / "ui" / "container.htm").string()});

  // ContainerLoaded loads the first step's page into the "workflow" frame, recorded as "a.htm?"
  // with an empty list.
  host_.pages[0]->OnBeforeNavigate(L"tavcmd://ContainerLoaded");
  EXPECT_EQ(host_.windows[0]->Calls("LoadFrame"), Calls{"LoadFrame workflow a.htm? []"});
  host_.pages[0]->OnBeforeNavigate(L"tavcmd://IncrementCounter");
  host_.pages[0]->OnBeforeNavigate(L"tavcmd://IncrementCounter");
  // IncrementCounter twice gives Launches 2 under the product key itself, not under msgsys, where
  // StartMessaging counts.
  uint32_t launches = 0;
  ASSERT_TRUE(RegReadNumber(HKEY_CURRENT_USER, kProductKey, L"Launches", launches));
  EXPECT_EQ(launches, 2u);
  system_->CloseWorkflow();
  EXPECT_EQ(host_.closed.size(), 1u);
}

// The preference page stores its choice and ends with Continue; only an accepted
// dialog with one of the two choices writes the current user's policy.
TEST_F(PageWindowsTest, OptInOutDialogWritesTheAcceptedChoice) {
  // Each case gives the page commands the modal run replays, whether the dialog should report a
  // write, and the policy expected afterwards.
  struct Case {
    std::vector<const wchar_t*> commands;
    bool written;
    const wchar_t* policy;
  };
  // The choice is matched without regard to case ("OPT-IN" stores opt-in). Cancel, Continue
  // without a stored choice, an unknown choice such as "maybe", and no commands at all (cancel)
  // each leave "before".
  const Case cases[] = {
      {{L"tavcmd://StoreParam?communication_option=opt-out", L"tavcmd://Continue"}, true,
       L"opt-out"},
      {{L"tavcmd://StoreParam?communication_option=OPT-IN", L"tavcmd://Continue"}, true, L"opt-in"},
      {{L"tavcmd://StoreParam?communication_option=opt-out", L"tavcmd://Cancel?confirm=no"}, false,
       L"before"},
      {{L"tavcmd://Continue"}, false, L"before"},
      {{L"tavcmd://StoreParam?communication_option=maybe", L"tavcmd://Continue"}, false, L"before"},
      {{}, false, L"before"},
  };
  LevelTwoLog log(root_);
  system_->SetPageHost(&host_, &resources_);
  for (const Case& c : cases) {
    // The policy is reset to "before" each time, so the dialog's address always carries
    // communication_option=before and a value left over from an earlier case cannot count.
    ASSERT_TRUE(system_->SetPolicy(L"communication_option", L"before", false));
    host_.modal_commands = c.commands;
    EXPECT_EQ(system_->ShowOptInOptOutDialog(99), c.written);
    // The buffer size goes in through size, and GetPolicy may change it.
    wchar_t value[260] = {};
    size_t size = 260;
    ASSERT_TRUE(system_->GetPolicy(L"communication_option", value, size));
    EXPECT_EQ(WStringEx(value), WStringEx(c.policy));
    EXPECT_EQ(host_.opened.back(), "OptInOut /ui/optinout.htm?communication_option=before");
    EXPECT_EQ(host_.closed.back(), host_.opened.back());
  }
  // Every one of the six dialogs was modal on the parent 99 given to ShowOptInOptOutDialog.
  EXPECT_EQ(host_.modal_parents, std::vector<uintptr_t>(std::size(cases), 99));
  EXPECT_NE(log.Text().find("ShowOptInOptOutDialog: communication_option set to opt-in"),
            std::string::npos);

  // The page's script reaches it with the bridge's parent window.
  host_.modal_commands = {L"tavcmd://StoreParam?communication_option=opt-out",
                          L"tavcmd://Continue"};
  const std::unique_ptr<IScriptBridge> bridge = system_->CreateScriptBridge(nullptr, 7);
  bridge->Invoke(L"ShowMessagePreferenceUI", {});
  // Opened from the bridge, the dialog is modal on the bridge's parent window, 7.
  EXPECT_EQ(host_.modal_parents.back(), 7u);
  EXPECT_EQ(bridge->Invoke(L"GetOptInOutStatus", {}), std::optional<BridgeValue>(WStringEx(L"opt-out")));

  // So does a page's "LaunchMsgPrivacyDialog", modal on the page's window.
  ASSERT_TRUE(system_->OpenMessageCenter());
  host_.modal_commands = {L"tavcmd://StoreParam?communication_option=opt-in",
                          L"tavcmd://Continue"};
  ITAVPage* center = host_.pages.back();
  center->OnBeforeNavigate(L"tavcmd://LaunchMsgPrivacyDialog");
  // 42 is the parent the test expects for the centre's page window, the window the existing
  // comment names.
  EXPECT_EQ(host_.modal_parents.back(), 42u);
  EXPECT_EQ(bridge->Invoke(L"GetOptInOutStatus", {}), std::optional<BridgeValue>(WStringEx(L"opt-in")));
}

// With modal_dialogs off, the base RunModal decides, and both dialogs fail with a log line while
// their windows still close. Then without resources the fallback OptInOut.htm is used only once it
// exists.
TEST_F(PageWindowsTest, DialogsAHostCannotShowAreLogged) {
  LevelTwoLog log(root_);
  system_->SetPageHost(&host_, &resources_);
  host_.modal_dialogs = false;
  EXPECT_FALSE(system_->ShowOptInOptOutDialog(0));
  EXPECT_FALSE(system_->ShowUpdateDialog(0));
  EXPECT_EQ(host_.closed, host_.opened);
  const std::string text = log.Text();
  EXPECT_NE(text.find("ShowOptInOptOutDialog: the host did not show the opt-in/opt-out dialog"),
            std::string::npos);
  EXPECT_NE(text.find("ShowUpdateDialog: the host did not show the update dialog"),
            std::string::npos);

  // Without the product's page the fallback file is used, and only when it exists.
  system_->SetPageHost(&host_, nullptr);
  host_.modal_dialogs = true;
  EXPECT_FALSE(system_->ShowOptInOptOutDialog(0));
  EXPECT_NE(log.Text().find("ShowOptInOptOutDialog: the product has no opt-in/opt-out page"),
            std::string::npos);
  WriteFileBytes(root_.path() / "bin" / "TAVUI" / "OptInOut.htm", "<html/>");
  host_.modal_commands = {L"tavcmd://StoreParam?communication_option=opt-in", L"tavcmd://Continue"};
  EXPECT_TRUE(system_->ShowOptInOptOutDialog(0));
  // rfind at position 0 is a prefix test: the address must start with the fallback file and the
  // parameter name, whatever value follows.
  EXPECT_EQ(host_.opened.back().rfind("OptInOut " + (root_.path() / "bin").string() +
                                          "/TAVUI/OptInOut.htm?communication_option=",
                                      0),
            0u);
}

// The update page gets the server's URL; only an accepted dialog answers true and
// loads the messages again, which the centre's rotation then lists.
TEST_F(PageWindowsTest, UpdateDialogOffersTheServersUrl) {
  // The sequencer loaded only m1; rewriting Messages.xml with m2 changes nothing until an accepted
  // update dialog loads the messages again.
  auto* system = static_cast<CMessagingSystem*>(system_);
  auto* data = static_cast<CMessageData*>(system_->GetMessageData());
  const fs::path messages = Path(data->GetMessagesFolder(true)) / "Messages.xml";
  WriteFileBytes(messages, "<messages><message id=\"m1\"/></messages>");
  system_->StartMessaging(0, 1, 0);
  ASSERT_EQ(system->GetSequencer()->GetAllIds(), WStringList{L"m1"});
  WriteFileBytes(messages, "<messages><message id=\"m1\"/><message id=\"m2\"/></messages>");

  system_->SetPageHost(&host_, &resources_);
  const std::unique_ptr<IScriptBridge> bridge = system_->CreateScriptBridge(nullptr, 5);
  host_.modal_commands = {L"tavcmd://Cancel?confirm=no"};
  // A cancelled dialog answers false and leaves the sequencer at m1.
  EXPECT_EQ(bridge->Invoke(L"CheckForUpdates", {}), std::optional<BridgeValue>(false));
  EXPECT_EQ(system->GetSequencer()->GetAllIds(), WStringList{L"m1"});
  // The server URL goes into the address with '?', '&' and '=' encoded: a server of h/p?a=b&c=d
  // would appear as h/p%3Fa%3Db%26c%3Dd. Each inner loop replaces every occurrence of one
  // character, and none of the inserted texts contains a character still to be replaced.
  std::string server = ServerUrl();
  for (const char* from : {"?", "&", "="}) {
    for (size_t at; (at = server.find(from)) != std::string::npos;) {
      server.replace(at, 1, from[0] == '?' ? "%3F" : from[0] == '&' ? "%26" : "%3D");
    }
  }
  EXPECT_EQ(host_.opened.back(), "Update /ui/update.htm?url=" + server);
  // The dialog is modal on the bridge's parent, 5.
  EXPECT_EQ(host_.modal_parents.back(), 5u);

  host_.modal_commands = {L"tavcmd://Continue"};
  // An accepted dialog answers true and reloads the messages, so the sequencer now lists m1 and
  // m2. Every window it opened was closed.
  EXPECT_EQ(bridge->Invoke(L"CheckForUpdates", {}), std::optional<BridgeValue>(true));
  EXPECT_EQ(system->GetSequencer()->GetAllIds(), (WStringList{L"m1", L"m2"}));
  EXPECT_EQ(host_.closed, host_.opened);
}

TEST_F(PageWindowsTest, UpdateDialogNeedsTheServer) {
  // The first system is shut down and replaced by one that checks connectivity against a port
  // where nothing listens.
  system_->Shutdown(0);
  UseServer(ClosedPortUrl());
  CreateSystem();
  LevelTwoLog log(root_);
  system_->SetPageHost(&host_, &resources_);
  // Without a reachable server no update window opens at all, and the reason is logged.
  EXPECT_FALSE(system_->ShowUpdateDialog(0));
  EXPECT_TRUE(host_.opened.empty());
  EXPECT_NE(log.Text().find("ShowUpdateDialog: the message server cannot be reached"),
            std::string::npos);
}

// The resource centre's container page gets the product's query with the runtime
// event, the app context and the product's tokens filled in.
TEST_F(PageWindowsTest, ResourceCenterRunsItsContainerWithTheConfiguredQuery) {
  class RcResources : public FakeResources {
   public:
    // Only the rc_configure name yields a configuration; while it is empty the framework builds
    // its own query.
    WStringEx GetConfiguration(const WStringEx& name) override {
      return name == L"rc_configure" ? configuration : WStringEx();
    }
    WStringEx configuration;
  };
  LevelTwoLog log(root_);
  RcResources resources;
  system_->SetPageHost(&host_, &resources);
  host_.modal_commands = {L"tavcmd://Continue"};
  // With no configuration the query is event=<event>&context=<app context>. Continue gives
  // kEndDialogOk, and the log lines show it as dialog return 1.
  EXPECT_EQ(system_->InvokeResourceCenter(2, 9), kEndDialogOk);
  EXPECT_EQ(host_.opened.back(), "ResourceCenter /ui/rc_container.htm?event=2&context=Launch");
  EXPECT_EQ(host_.modal_parents.back(), 9u);
  EXPECT_EQ(host_.closed, host_.opened);

  // Tokens in the configured query are filled in: <RuntimeEvent> becomes the event argument 7, and
  // <License> becomes the override license 1111.
  resources.configuration = L"ev=<RuntimeEvent>&lic=<License>";
  host_.modal_commands = {L"tavcmd://Cancel?confirm=no"};
  EXPECT_EQ(system_->InvokeResourceCenter(7, 0), kEndDialogCancel);
  EXPECT_EQ(host_.opened.back(), "ResourceCenter /ui/rc_container.htm?ev=7&lic=1111");

  system_->SetPageHost(&host_, nullptr);
  // Without resources there is no container page: the call answers -1 without opening a window,
  // which leaves the count at 2, and logs it.
  EXPECT_EQ(system_->InvokeResourceCenter(1, 0), -1);
  EXPECT_EQ(host_.opened.size(), 2u);
  const std::string text = log.Text();
  for (const char* line :
       {"InvokeResourceCenter with parameter: event=2&context=Launch",
        "Resource Center Dialog Return 1", "Resource Center Return 1",
        "InvokeResourceCenter with parameter: ev=7&lic=1111", "Resource Center Dialog Return 2",
        "InvokeResourceCenter with parameter: event=1&context=Launch",
        "Resource Center Container file cannot be find.", "Resource Center Return -1"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

// The page text travels with every archive opened later and reaches an open one.
TEST_F(PageWindowsTest, PageTextGoesToTheArchive) {
  system_->SetPageHost(&host_, &resources_);
  // With no archive open the call answers false, but the text is kept and still reaches the next
  // archive.
  EXPECT_FALSE(system_->SetPageText(L"kept"));
  ASSERT_TRUE(system_->OpenMessageArchive(L""));
  EXPECT_EQ(host_.opened.back(), "Archive /ui/msgarchive.htm?pagetext=kept");
  // An open archive gets the text through its setPageText script unencoded and the call answers
  // true. The address of a later archive percent-encodes it, so "a&b c" becomes a%26b%20c.
  EXPECT_TRUE(system_->SetPageText(L"a&b c"));
  EXPECT_EQ(host_.windows.back()->Calls("Script setPageText"),
            Calls{"Script setPageText('a&b c')"});
  ASSERT_TRUE(system_->OpenMessageArchive(L"m7"));
  EXPECT_EQ(host_.opened.back(), "Archive /ui/msgarchive.htm?msgid=m7&pagetext=a%26b%20c");
  // Empty text clears it, and the next address carries only msgid.
  EXPECT_TRUE(system_->SetPageText(L""));
  ASSERT_TRUE(system_->OpenMessageArchive(L"m7"));
  EXPECT_EQ(host_.opened.back(), "Archive /ui/msgarchive.htm?msgid=m7");
}

// The archive's address carries the message id list the messaging system holds
// for it, else its category; both are spent on the archive that opens.
TEST_F(PageWindowsTest, ArchiveAddressCarriesTheListOrTheCategory) {
  system_->SetPageHost(&host_, &resources_);
  struct Case {
    const wchar_t* message_id;
    const wchar_t* list;
    const wchar_t* category;
    const char* address;
  };
  // The list wins over the category, so j1 with news shows only MsgIDList. Commas stay as they
  // are, while '&', ' ' and '=' are percent-encoded. msgid comes first when it is given.
  const Case cases[] = {
      {L"", L"", L"", "/ui/msgarchive.htm"},
      {L"", L"j1,j2", L"", "/ui/msgarchive.htm?MsgIDList=j1,j2"},
      {L"m7", L"j1,j2", L"", "/ui/msgarchive.htm?msgid=m7&MsgIDList=j1,j2"},
      {L"", L"", L"news", "/ui/msgarchive.htm?Category=news"},
      {L"m7", L"", L"news", "/ui/msgarchive.htm?msgid=m7&Category=news"},
      {L"", L"j1", L"news", "/ui/msgarchive.htm?MsgIDList=j1"},
      {L"", L"a&b,c d", L"", "/ui/msgarchive.htm?MsgIDList=a%26b,c%20d"},
      {L"", L"", L"x=1&y", "/ui/msgarchive.htm?Category=x%3D1%26y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    system_->SetArchiveSelection(c.list, c.category);
    ASSERT_TRUE(system_->OpenMessageArchive(c.message_id));
    EXPECT_EQ(host_.opened.back(), std::string("Archive ") + c.address);
    // Each selection is used once: the next archive's address is bare.
    ASSERT_TRUE(system_->OpenMessageArchive(L""));
    EXPECT_EQ(host_.opened.back(), "Archive /ui/msgarchive.htm") << "cleared once it opened";
  }
  // An archive the host does not open leaves them for the next one.
  system_->SetArchiveSelection(L"j1", L"");
  // A refused open does not use up the selection, so the next successful open still carries
  // MsgIDList=j1.
  host_.refuse = true;
  EXPECT_FALSE(system_->OpenMessageArchive(L""));
  host_.refuse = false;
  ASSERT_TRUE(system_->OpenMessageArchive(L""));
  EXPECT_EQ(host_.opened.back(), "Archive /ui/msgarchive.htm?MsgIDList=j1");
}

// Several jobs under way that want to install now: the host gets their list, and
// the archive opens on those messages.
TEST_F(PageWindowsTest, JobsUnderWayAreOfferedAndShownInTheArchive) {
  // The page host is set before StartMessaging and the jobs are processed afterwards; both jobs
  // have Update messages in the loaded document.
  system_->SetPageHost(&host_, &resources_);
  auto* data = static_cast<CMessageData*>(system_->GetMessageData());
  WriteFileBytes(Path(data->GetMessagesFolder(true)) / "Messages.xml",
                 "<messages><message id=\"j1\" type=\"Update\"/>"
                 "<message id=\"j2\" type=\"Update\"/></messages>");
  system_->StartMessaging(0, 1, 0);
  const fs::path jobs = root_.path() / "common" / "Mirat" / "Downloads" / "1111_2222";
  for (const char* id : {"j1", "j2"}) {
    // Both parameter files install at app_exit, and both jobs are saved in state 1 (under way).
    WriteFileBytes(jobs / id / "dlx_params.xml",
                   std::string("<dlx_params base_regkey=\"k\" id=\"") + id +
                       "\" title=\"t\" download_url=\"u\" download_dir=\"d\"><downloads>"
                       "<download url=\"a\" size=\"1\"/></downloads><runcommands "
                       "initial_trigger=\"app_exit\" run_option=\"r\" install_ui_path=\"i\">"
                       "<runcommand name=\"n\" param=\"\"/></runcommands></dlx_params>");
    ASSERT_TRUE(RegWriteNumber(HKEY_CURRENT_USER,
                               WStringEx(kProductKey) + L"\\DLX\\PendingJobs\\" +
                                   WStringEx::FromUtf8(id),
                               L"state", 1));
  }
  WStringList offered;
  system_->SetDownloadJobsCallback([&](const WStringEx& ids) { offered.push_back(ids); });
  // Trigger 1 offers both jobs through the callback as "j1,j2" and opens the archive on exactly
  // those messages.
  EXPECT_EQ(system_->ProcessPendingDownloadJobs(1), 0);
  EXPECT_EQ(offered, WStringList{L"j1,j2"});
  ASSERT_FALSE(host_.opened.empty());
  EXPECT_EQ(host_.opened.back(), "Archive /ui/msgarchive.htm?MsgIDList=j1,j2");
}

// Texts of the n-th message of a query, with the length a caller's buffer needs;
// a body file never lies outside the message cache.
TEST_F(PageWindowsTest, MessageTextsByIndex) {
  auto* data = static_cast<CMessageData*>(system_->GetMessageData());
  WriteFileBytes(Path(data->GetMessagesFolder(true)) / "Messages.xml",
                 "<messages><message id=\"m1\" title=\"Hello\"><contents>"
                 "<content type=\"body\" localpath=\"m1/body.htm\"/></contents></message>"
                 "<message id=\"m2\" title=\"\"><contents>"
                 "<content type=\"body\" localpath=\"../../outside.htm\"/></contents></message>"
                 "</messages>");
  system_->StartMessaging(0, 1, 0);
  struct Case {
    size_t index;
    const wchar_t* xpath;
    size_t capacity;  // 0: no buffer
    bool result;
    size_t size;
    const wchar_t* text;
  };
  // Size is passed in as the buffer's capacity and set to the text's length. "Hello" (5) fits in 6
  // but not in 5, which fails with size 5 and leaves the buffer untouched. With no buffer the call
  // answers true and gives only the length. An empty title succeeds with 0. Index 2, a missing
  // attribute or an invalid XPath fail with 0.
  const Case cases[] = {
      {0, L"@title", 260, true, 5, L"Hello"},
      {0, L"@title", 6, true, 5, L"Hello"},
      {0, L"@title", 5, false, 5, L""},
      {0, L"@title", 0, true, 5, L""},
      {1, L"@title", 260, true, 0, L""},
      {0, L"contents/content[@type='body']/@localpath", 260, true, 11, L"m1/body.htm"},
      {2, L"@title", 260, false, 0, L""},
      {0, L"@missing", 260, false, 0, L""},
      {0, L"((", 260, false, 0, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WStringEx(c.xpath).ToUtf8() + " #" + std::to_string(c.index) + " in " +
                 std::to_string(c.capacity));
    // One extra zeroed element means even the no-buffer case has a terminated empty string to
    // compare against.
    std::vector<wchar_t> buffer(c.capacity + 1, L'\0');
    size_t size = c.capacity;
    EXPECT_EQ(system_->GetMessageText(L"", false, L"", c.index, c.xpath,
                                      c.capacity == 0 ? nullptr : buffer.data(), size),
              c.result);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(WStringEx(buffer.data()), WStringEx(c.text));
  }

  // The body file is m1's localpath joined onto the cache folder; m2's path would leave the cache,
  // so it gives an empty string.
  EXPECT_EQ(system_->GetMessageBodyFile(L"m1"),
            WStringEx((Path(data->GetMessagesFolder(true)) / "m1" / "body.htm").wstring()));
  EXPECT_EQ(system_->GetMessageBodyFile(L"m2"), L"");
}

// The body of the n-th message of a query opens in the message window; a body
// that would lie outside the message cache, or a message the query lacks, opens
// nothing and says why.
TEST_F(PageWindowsTest, MessageBodyByIndex) {
  auto* data = static_cast<CMessageData*>(system_->GetMessageData());
  const fs::path cache = Path(data->GetMessagesFolder(true));
  WriteFileBytes(cache / "Messages.xml",
                 "<messages><message id=\"m1\"><contents>"
                 "<content type=\"body\" localpath=\"m1/body.htm\"/></contents></message>"
                 "<message id=\"m2\"><contents>"
                 "<content type=\"body\" localpath=\"../../outside.htm\"/></contents></message>"
                 "</messages>");
  system_->StartMessaging(0, 1, 0);
  // Without a page host nothing can open, even for an index that exists.
  EXPECT_FALSE(system_->ShowMessageBody(L"", false, L"", 0));  // no host yet
  system_->SetPageHost(&host_, &resources_);
  LevelTwoLog log(root_);

  ASSERT_TRUE(system_->ShowMessageBody(L"", false, L"", 0));
  EXPECT_EQ(host_.opened, (Calls{"MsgWnd " + (cache / "m1" / "body.htm").string()}));
  // Index 1 is m2, whose body lies outside the cache, and index 2 is beyond the two messages; both
  // fail and log why, and only m1's window was opened.
  EXPECT_FALSE(system_->ShowMessageBody(L"", false, L"", 1));
  EXPECT_FALSE(system_->ShowMessageBody(L"", false, L"", 2));
  EXPECT_EQ(host_.opened.size(), 1u);
  const std::string text = log.Text();
  EXPECT_NE(text.find("ShowMessageBody: message m2 has no body file in the message cache"),
            std::string::npos);
  EXPECT_NE(text.find("ShowMessageBody: the query has no message 2"), std::string::npos);
}

// A message page for a window of the host's own acts through that window and on
// its message, and tracks its clicks as the window it stands for.
TEST_F(PageWindowsTest, MessagePageOfTheHostsOwnWindow) {
  FakeHostWindow window;
  // The page wraps a window the test owns, for message m9 with tracking category Push, instead of
  // a window the framework opens through a host.
  ITAVPage* page = system_->CreateMessagePage(window, L"m9", L"Push");
  ASSERT_NE(page, nullptr);
  window.script_answers[L"GetCurrentMsgID"] = L"m9";
  EXPECT_FALSE(page->OnBeforeNavigate(L"tavcmd://SetSchedule?numdays=3"));
  EXPECT_FALSE(page->OnBeforeNavigate(L"tavcmd://SetCookie?session=own"));
  // Continue ends the host's own window with code 1.
  EXPECT_FALSE(page->OnBeforeNavigate(L"tavcmd://Continue"));
  // The schedule, the cookie and the Push click checked below stay stored after the page is
  // released.
  page->Release();
  EXPECT_EQ(StoredScheduleRecords(L"m9").size(), 1u);
  EXPECT_EQ(GetServerDataValue(kProductKey, L"session"), L"own");
  EXPECT_EQ(window.Calls("EndDialog"), Calls{"EndDialog 1"});
  EXPECT_TRUE(system_->GetMessageData()->HasEvents(L"m9", L"Push", L"Click"));
  EXPECT_FALSE(system_->GetMessageData()->HasEvents(L"m9", L"Center", L"Click"));

  // A system without Init has no context to act on, so it makes no message page.
  IMessagingSystem* bare = CreateMessagingSystem();
  EXPECT_EQ(bare->CreateMessagePage(window, L"m9", L"Center"), nullptr);
  bare->Shutdown(0);
}

// The framework's own message boxes go to the host's window service while it is
// set, and back to standard error once it is taken away.
TEST_F(PageWindowsTest, TheHostShowsTheFrameworksMessageBoxes) {
  system_->SetPageHost(&host_, &resources_);
  ::testing::internal::CaptureStderr();
  ShowMessageBox(L"the response is not valid");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(host_.message_boxes, Calls{"the response is not valid"});

  // With the host removed, the framework writes the text and a newline to standard error, and the
  // host's list stays at one.
  system_->SetPageHost(nullptr, nullptr);
  ::testing::internal::CaptureStderr();
  ShowMessageBox(L"state lost");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "state lost\n");
  EXPECT_EQ(host_.message_boxes.size(), 1u);
}

}  // namespace
}  // namespace MRTTAV
