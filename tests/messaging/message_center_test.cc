// The facade's message centre as a host's page drives it through the script
// bridge: the rotation across runs, what the void methods leave in the registry,
// the archive they close, and paths that page script cannot lead out of the cache.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "framework/messaging/messaging_system.h"
#include "tav/override_data.h"
#include "tav/registry.h"
#include "tests/presentation/page_fakes.h"
#include "tests/retrieval/engine_fixture.h"
#include "tests/support/level_two_log.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using ::MRTTAV::testing::EngineTest;
using ::MRTTAV::testing::FakeHostWindow;
using ::MRTTAV::testing::kProductKey;
using ::MRTTAV::testing::LevelTwoLog;
using ::MRTTAV::testing::WriteFileBytes;

// Three cached messages with timestamps 5, 9 and 7. The rotation seen in these tests goes nine,
// seven, five, newest first, then wraps. Nine's body path climbs out of the cache and seven has no
// contents, which the path tests rely on.
constexpr char kMessages[] =
    "<messages>"
    "<message id=\"five\" modified-timestamp=\"5\"><contents>"
    "<content type=\"body\" localpath=\"five\\body.htm\"/></contents></message>"
    "<message id=\"nine\" modified-timestamp=\"9\"><contents>"
    "<content type=\"body\" localpath=\"..\\..\\outside.htm\"/></contents></message>"
    "<message id=\"seven\" modified-timestamp=\"7\"/>"
    "</messages>";

// Hands out its single FakeHostWindow for every OpenWindow and counts CloseWindow calls, so a test
// can see what the archive did to that window.
class OneWindowHost : public ITAVWindowHost {
 public:
  ITAVHostWindow* OpenWindow(const WStringEx&, const WStringEx&, ITAVPage&) override {
    return &window;
  }
  void CloseWindow(ITAVHostWindow*) override { ++closed; }
  FakeHostWindow window;
  int closed = 0;
};

class MessageCenterTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartServer();
    Start(kMessages);
  }
  // The bridge is released before the messaging system it was created from is shut down. A test
  // that already shut the system down leaves system_ null, so it is not shut down twice.
  void TearDown() override {
    bridge_.reset();
    if (system_ != nullptr) system_->Shutdown(0);
    EngineTest::TearDown();
  }
  // One run of the product, with these messages in its cache: a messaging system
  // and a page's bridge.
  void Start(const char* messages) {
    system_ = CreateMessagingSystem();
    ASSERT_TRUE(system_->Init(L"Launch"));
    ITAVCore* core = system_->CreateCore((root_.path() / "bin").wstring() + L"/", L"", L"", L"",
                                         kProductKey, L"", L"");
    ASSERT_NE(core, nullptr);
    WOverideData overrides;
    overrides.SetLicense(L"1111");
    overrides.SetSourceID(L"2222");
    overrides.SetLangCode(L"en");
    core->SetOverrideData(overrides);
    // Turned off before StartMessaging so that no retrieval runs and changes the cached messages.
    system_->GetMessageData()->SetAutoRetrieve(false);
    WriteFileBytes(CacheFolder() / "Messages.xml", messages);
    system_->StartMessaging(0, 1, 0);
    // A bridge with no host and parent 0: the tests call its script methods directly through
    // Invoke.
    bridge_ = system_->CreateScriptBridge(nullptr, 0);
  }
  // Releases the bridge and shuts the system down before starting a new run with kMessages, the
  // same order TearDown uses; the shutdown is what stores the rotation's position.
  void Restart() {
    bridge_.reset();
    system_->Shutdown(0);
    system_ = nullptr;
    Start(kMessages);
  }
  // Passing true to GetMessagesFolder here yields the cache folder that Start writes Messages.xml
  // into and that the path tests compare with.
  fs::path CacheFolder() { return Path(system_->GetMessageData()->GetMessagesFolder(true)); }
  // An absent result or one that is not a string comes back as "(not a string)", which no expected
  // id or path equals, so the EXPECT fails and shows the marker.
  std::wstring Call(const wchar_t* method, std::vector<BridgeValue> arguments = {}) {
    std::optional<BridgeValue> result = bridge_->Invoke(method, arguments);
    if (!result || !std::holds_alternative<WStringEx>(*result)) return L"(not a string)";
    return std::get<WStringEx>(*result);
  }
  std::wstring Next() { return Call(L"GetNextMessageID"); }

  IMessagingSystem* system_ = nullptr;
  std::unique_ptr<IScriptBridge> bridge_;
};

// The ID list keeps document order (five;nine;seven), while GetNextMessageID follows the rotation,
// which starts at nine.
TEST_F(MessageCenterTest, TheRotationGoesOnAfterARestart) {
  EXPECT_EQ(Call(L"GetMessageIDList"), L"five;nine;seven");
  EXPECT_EQ(Next(), L"nine");
  EXPECT_EQ(Next(), L"seven");
  // Shutdown keeps the message after the last one seen.
  Restart();
  // After nine and seven were seen, the shutdown stored "five", the next in the rotation, and the
  // new run resumes there and wraps to nine.
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kProductKey, L"MessageSequenceLastMsgID"), L"five");
  EXPECT_EQ(Next(), L"five");
  EXPECT_EQ(Next(), L"nine");

  // Pages of one messaging system share the rotation.
  std::unique_ptr<IScriptBridge> other_page = system_->CreateScriptBridge(nullptr, 0);
  // A second bridge of the same system continues the shared rotation: after five and nine it
  // returns seven, here as a message object whose root carries the id.
  std::optional<BridgeValue> message = other_page->Invoke(L"GetNextMessage", {});
  ASSERT_TRUE(message && std::get<ScriptObject>(*message));
  EXPECT_EQ(std::get<ScriptObject>(*message)->Root().GetAttribute(L"id"), L"seven");
}

// A sequencer made anew starts where the registry says, here nowhere yet.
TEST_F(MessageCenterTest, ARecreatedSequencerStartsFromTheStoredPosition) {
  // Nothing has been shut down yet, so the registry holds no position and a recreated sequencer
  // starts again at nine.
  EXPECT_EQ(Next(), L"nine");
  EXPECT_EQ(Next(), L"seven");
  ASSERT_NE(static_cast<CMessagingSystem*>(system_)->GetSequencer(true), nullptr);
  EXPECT_EQ(Next(), L"nine");
  // With "five" written to the registry, recreating the sequencer makes five the next id.
  RegWriteString(HKEY_CURRENT_USER, kProductKey, L"MessageSequenceLastMsgID", L"five");
  static_cast<CMessagingSystem*>(system_)->GetSequencer(true);
  EXPECT_EQ(Next(), L"five");
}

TEST_F(MessageCenterTest, AMessageWithdrawnBetweenRunsStartsWithTheNewest) {
  EXPECT_EQ(Next(), L"nine");
  bridge_.reset();
  system_->Shutdown(0);
  system_ = nullptr;
  // The stored position is "seven", which the next retrieval withdrew.
  Start("<messages><message id=\"five\" modified-timestamp=\"5\"/>"
        "<message id=\"nine\" modified-timestamp=\"9\"/></messages>");
  // The stored position no longer exists in the new document, so the rotation restarts at the
  // newest message (nine, timestamp 9) and then goes to five.
  EXPECT_EQ(Next(), L"nine");
  EXPECT_EQ(Next(), L"five");
}

TEST_F(MessageCenterTest, WhatTheVoidMethodsRecord) {
  auto* data = system_->GetMessageData();
  // Fetches seven's message object so OnMsgDisplayed receives the same kind of value a page would
  // pass.
  std::optional<BridgeValue> message = bridge_->Invoke(L"GetMessage", {WStringEx(L"seven")});
  ASSERT_TRUE(message);
  // Displaying a message through the bridge records a View event under the Center category.
  bridge_->Invoke(L"OnMsgDisplayed", {*message});
  EXPECT_TRUE(data->HasEvents(L"seven", L"Center", L"View"));

  // The page chooses both the category and the event, here Offer and Click, and
  // HasMessageBeenTracked reads the same record back through the bridge.
  bridge_->Invoke(L"NotifyMessageTracking",
                  {WStringEx(L"five"), WStringEx(L"Offer"), WStringEx(L"Click")});
  EXPECT_TRUE(data->HasEvents(L"five", L"Offer", L"Click"));
  EXPECT_EQ(bridge_->Invoke(L"HasMessageBeenTracked",
                            {WStringEx(L"five"), WStringEx(L"Offer"), WStringEx(L"Click")}),
            std::optional<BridgeValue>(true));

  EXPECT_FALSE(data->IsDoNotDisplay(L"nine"));
  // The id comes from the page, and the test expects the do-not-display mark to be set for nine
  // only after this call.
  bridge_->Invoke(L"MessageDoNotDisplay", {WStringEx(L"nine")});
  EXPECT_TRUE(data->IsDoNotDisplay(L"nine"));
}

TEST_F(MessageCenterTest, CloseWindowEndsTheOpenArchiveWithoutTheHost) {
  OneWindowHost windows;
  testing::FakeResources resources;
  system_->SetPageHost(&windows, &resources);
  // The archive opens in OneWindowHost's single window; its page host is set just before, since
  // opening needs one.
  ASSERT_TRUE(system_->OpenMessageArchive(L""));
  // Counts every host callback, so host.reached shows whether a bridge call went to the host or
  // was handled by the framework.
  struct Host : IScriptBridgeHost {
    void OnMsgDisplayed(const WStringEx&) override { ++reached; }
    bool OfferMessagePreferenceUI() override { return ++reached, true; }
    bool OfferMessageArchive() override { return ++reached, true; }
    void CloseWindow(const WStringEx&) override { ++reached; }
    void StartMoveWindow() override { ++reached; }
    int reached = 0;
  } host;
  // This bridge carries the host above and parent window 7.
  std::unique_ptr<IScriptBridge> bridge = system_->CreateScriptBridge(&host, 7);
  bridge->Invoke(L"CloseWindow", {WStringEx(L"x")});
  // While the archive is open, CloseWindow ends the archive's dialog and closes its window through
  // the window host, and the script host is never reached.
  EXPECT_EQ(windows.window.Calls("EndDialog"), std::vector<std::string>{"EndDialog 8"});
  EXPECT_EQ(windows.closed, 1);
  EXPECT_EQ(host.reached, 0);
  // Once it is closed, the host's own window is the one to close.
  bridge->Invoke(L"CloseWindow", {WStringEx(L"x")});
  // The second CloseWindow finds no open archive and goes to the script host's own CloseWindow.
  EXPECT_EQ(host.reached, 1);
}

// QualifyRelativePath joins a page's relative path onto the cache folder and turns backslashes
// into slashes. It answers empty for a path that climbs out, an absolute path or an empty one.
TEST_F(MessageCenterTest, PathsNeverLeaveTheCache) {
  const std::wstring cache = CacheFolder().wstring();
  EXPECT_EQ(Call(L"QualifyRelativePath", {WStringEx(L"five\\body.htm")}), cache + L"/five/body.htm");
  for (const wchar_t* path : {L"../x.htm", L"..\\..\\x.htm", L"five/../../x.htm", L"/etc/passwd",
                              L""}) {
    SCOPED_TRACE(WStringEx(path).ToUtf8());
    EXPECT_EQ(Call(L"QualifyRelativePath", {WStringEx(path)}), L"");
  }
  // GetMessageLocalPath gives five's stored path unchanged, but empty for nine, whose path leaves
  // the cache, and for seven, which has no body content.
  EXPECT_EQ(Call(L"GetMessageLocalPath", {WStringEx(L"five")}), L"five\\body.htm");
  EXPECT_EQ(Call(L"GetMessageLocalPath", {WStringEx(L"nine")}), L"");
  EXPECT_EQ(Call(L"GetMessageLocalPath", {WStringEx(L"seven")}), L"");
}

TEST_F(MessageCenterTest, DialogsWithoutTheirPagesSaySo) {
  LevelTwoLog log(root_);
  // The fixture's messaging system has no page host, so both dialogs fail and each writes its
  // reason to the level-two log.
  EXPECT_EQ(bridge_->Invoke(L"CheckForUpdates", {}), std::optional<BridgeValue>(false));
  bridge_->Invoke(L"ShowMessagePreferenceUI", {});
  EXPECT_FALSE(system_->ShowOptInOptOutDialog(0));
  const std::string text = log.Text();
  EXPECT_NE(text.find("ShowUpdateDialog: the product has no update page"), std::string::npos);
  EXPECT_NE(text.find("ShowOptInOptOutDialog: the product has no opt-in/opt-out page"),
            std::string::npos);
}

}  // namespace
}  // namespace MRTTAV
