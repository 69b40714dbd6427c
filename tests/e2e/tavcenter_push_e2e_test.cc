// tavcenter --launch and --exit against a cache that Inboxer retrieved from
// tavserver: the push message the framework chooses opens in headless Chromium
// (a popup) or becomes a desktop notification on a private session bus (a
// bubble), and tavcenter serves its page while it is open.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tav/script_bridge.h"
#include "tests/e2e/inboxer_server_fixture.h"

namespace MRTTAV::testing {
namespace {

using nlohmann::json;

constexpr char kBusVariable[] = "DBUS_SESSION_BUS_ADDRESS";

// A message with inline content and `attributes` on its element.
std::string PushMessage(const std::string& id, const std::string& attributes) {
  return "<message id=\"" + id + "\" type=\"Info\" modified-timestamp=\"1\" title=\"Title of " +
         id + "\" " + attributes + "><contents><content type=\"body\" localpath=\"" + id +
         "/body.html\" width=\"420\" height=\"240\"><![CDATA[<p>Body of " + id +
         "</p>]]></content></contents></message>\n";
}

// Sets an environment variable for the test's lifetime (the programs it starts
// inherit it).
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

class TavcenterPushTest : public InboxerServerTest {
 protected:
  // The notification service takes its bus with it when it is asked to end.
  void TearDown() override { notifications_.Stop(SIGTERM); }

  // Retrieves `messages` and puts the example pages where the product has them.
  void Retrieve(const std::vector<std::string>& messages) {
    WriteMessages(MessagesDocument(messages));
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(LastLine(RunInboxer().out), "Successfully retrieved messages.");
    for (const char* page : {"MsgCenter.htm", "PushMsg.htm"}) {
      WriteFileBytes(program_.parent_path() / "TAVUI" / page,
                     ReadFileBytes(std::string(TAV_SOURCE_DIR) + "/examples/ui/" + page));
    }
  }

  std::vector<std::string> Arguments(const std::string& phase) const {
    return {phase,
            "--ini",
            (program_.parent_path() / "Inboxer.ini").string(),
            std::string("-c") + kLicense,
            std::string("-s") + kSource,
            std::string("-l") + kLanguage,
            "--no-browser"};
  }

  // Starts tavcenter --launch (or --exit) until it prints "`marker` <url>".
  bool StartPush(ServerProcess& center, const std::string& phase) {
    return center.Start(Arguments(phase), root_.path() / "tavcenter.err");
  }

  // Runs tavcenter to its end; its standard output.
  std::string RunPush(const std::string& phase, int* exit_code) {
    ServerProcess center(TAVCENTER_BINARY, "");
    std::string out;
    EXPECT_TRUE(center.Run(Arguments(phase), root_.path() / "tavcenter.err", exit_code, &out));
    return out;
  }

  // The push page at `url` in headless Chromium (tests/e2e/browser_probe.py
  // --push), closed with its own Close button.
  // With `click`, that element of the message's frame is clicked first.
  json ShowPushPage(const std::string& url, bool do_not_show = false,
                    const std::string& click = "") {
    std::vector<std::string> arguments = {
        std::string(TAV_SOURCE_DIR) + "/tests/e2e/browser_probe.py", "--push", url,
        (root_.path() / "chromium").string()};
    if (do_not_show) arguments.push_back("--dnd");
    if (!click.empty()) arguments.insert(arguments.end(), {"--click", click});
    const ProgramResult probe = RunProgram("/usr/bin/python3", arguments);
    EXPECT_EQ(probe.exit_code, 0) << probe.err;
    const json shown = json::parse(probe.out, nullptr, false);
    EXPECT_TRUE(shown.is_object()) << probe.out << probe.err;
    return shown.is_object() ? shown : json::object();
  }

  // A notification service of its own on a private session bus
  // (tests/e2e/fake_notifications.py), which tavcenter then uses.
  void StartNotificationService(const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments = {
        std::string(TAV_SOURCE_DIR) + "/tests/e2e/fake_notifications.py",
        (root_.path() / "notifications.jsonl").string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    ASSERT_TRUE(notifications_.Start(arguments, root_.path() / "notifications.err"))
        << ReadFileBytes(root_.path() / "notifications.err");
    bus_.emplace(kBusVariable, notifications_.base_url());
  }

  // The calls the notification service got.
  std::vector<json> NotificationCalls() const {
    std::vector<json> calls;
    std::ifstream in(root_.path() / "notifications.jsonl");
    for (std::string line; std::getline(in, line);) calls.push_back(json::parse(line));
    return calls;
  }

  ServerProcess notifications_{"/usr/bin/python3", "notification service on "};
  std::optional<ScopedVariable> bus_;
};

// Every second launch (a schedule of every 2 launches): the first launch opens
// the popup, which the browser shows; once its page has closed tavcenter ends by
// itself. The second launch shows nothing, the third the popup again.
TEST_F(TavcenterPushTest, APopupDueAtLaunchOpensAndTheNextLaunchShowsNothing) {
  Retrieve({PushMessage("welcome", "pushdisplaytype=\"Popup\" pushpopupdisplaytrigger=\"launch\" "
                                   "pushdisplayscheduletype=\"launches\" "
                                   "pushdisplayscheduleinterval=\"2\""),
            PushMessage("later", "pushdisplaytype=\"Popup\" pushpopupdisplaytrigger=\"exit\"")});
  ServerProcess first(TAVCENTER_BINARY, "push popup at ");
  ASSERT_TRUE(StartPush(first, "--launch")) << ReadFileBytes(root_.path() / "tavcenter.err");
  const std::string url = first.base_url();
  EXPECT_NE(url.find("/ui/PushMsg.htm?msgid=welcome&width=420&height=240&dnd=1&dsptype=popup"),
            std::string::npos)
      << url;
  const json shown = ShowPushPage(url);
  EXPECT_EQ(shown["id"], "welcome");
  EXPECT_EQ(shown["dsptype"], "popup");
  EXPECT_EQ(shown["title"], "Title of welcome");
  EXPECT_EQ(shown["text"], "Body of welcome");
  EXPECT_EQ(shown["errors"], json::array()) << shown.dump();
  EXPECT_EQ(shown["closed"], true);
  std::printf("push popup: first message shown %s ms after the navigation began\n",
              shown["first_ms"].dump().c_str());
  // Its page closed: tavcenter ends once no page of it has been open for a while.
  EXPECT_EQ(first.Stop(0, std::chrono::seconds(40)), 0) << first.output();

  int code = -1;
  EXPECT_EQ(RunPush("--launch", &code), "tavcenter: no push message is due\n");
  EXPECT_EQ(code, 0);

  ServerProcess third(TAVCENTER_BINARY, "push popup at ");
  ASSERT_TRUE(StartPush(third, "--launch"));
  EXPECT_NE(third.base_url().find("msgid=welcome&"), std::string::npos) << third.base_url();
  EXPECT_EQ(third.Stop(SIGTERM), 0);

  // The exit's popup, at exit only.
  ServerProcess at_exit(TAVCENTER_BINARY, "push popup at ");
  ASSERT_TRUE(StartPush(at_exit, "--exit"));
  EXPECT_NE(at_exit.base_url().find("msgid=later&"), std::string::npos) << at_exit.base_url();
  EXPECT_EQ(at_exit.Stop(SIGTERM), 0);
}

// A "tavcmd://" link in the popup's message is a click of the push window, as
// the framework tracks its push window's: source "Push".
TEST_F(TavcenterPushTest, ALinkInThePopupsMessageRecordsAClickOfThePushWindow) {
  Retrieve({"<message id=\"welcome\" type=\"Info\" modified-timestamp=\"1\" title=\"Welcome\" "
            "pushdisplaytype=\"Popup\" pushpopupdisplaytrigger=\"launch\"><contents><content "
            "type=\"body\" localpath=\"welcome/body.html\"><![CDATA[<p>Body</p><a id=\"more\" "
            "href=\"tavcmd://StoreParam?seen=1\">More</a>]]></content></contents></message>\n"});
  ServerProcess center(TAVCENTER_BINARY, "push popup at ");
  ASSERT_TRUE(StartPush(center, "--launch")) << ReadFileBytes(root_.path() / "tavcenter.err");
  EXPECT_NE(center.base_url().find("&dsptype=popup&tavwnd=Push-"), std::string::npos)
      << center.base_url();
  const json shown = ShowPushPage(center.base_url(), false, "#more");
  EXPECT_EQ(shown["commands"], "1") << shown.dump();
  EXPECT_EQ(shown["errors"], json::array()) << shown.dump();
  EXPECT_EQ(center.Stop(0, std::chrono::seconds(40)), 0) << center.output();

  tools::SystemPtr system = OpenProduct();
  ASSERT_TRUE(system);
  const std::unique_ptr<IScriptBridge> bridge = system->CreateScriptBridge(nullptr, 0);
  const auto tracked = [&bridge](const wchar_t* source) {
    return bridge->Invoke(L"HasMessageBeenTracked",
                          {WStringEx(L"welcome"), WStringEx(source), WStringEx(L"Click")});
  };
  EXPECT_EQ(tracked(L"Push"), BridgeValue(true));
  EXPECT_EQ(tracked(L"Center"), BridgeValue(false));
}

// "Do not show this message again" in the popup's page: no launch shows it again.
TEST_F(TavcenterPushTest, APopupMarkedDoNotShowNeverComesBack) {
  Retrieve(
      {PushMessage("welcome", "pushdisplaytype=\"Popup\" pushpopupdisplaytrigger=\"launch\"")});
  ServerProcess first(TAVCENTER_BINARY, "push popup at ");
  ASSERT_TRUE(StartPush(first, "--launch"));
  const json shown = ShowPushPage(first.base_url(), /*do_not_show=*/true);
  EXPECT_EQ(shown["id"], "welcome");
  EXPECT_EQ(first.Stop(0, std::chrono::seconds(40)), 0) << first.output();
  int code = -1;
  EXPECT_EQ(RunPush("--launch", &code), "tavcenter: no push message is due\n");
}

// A bubble becomes a notification of the session's notification service; the
// person choosing its action opens the message's page.
TEST_F(TavcenterPushTest, ABubbleBecomesANotificationWhoseActionOpensTheMessage) {
  Retrieve(
      {PushMessage("tip", "pushdisplaytype=\"Bubble\" pushbubbledelay=\"0\" duration=\"30\"")});
  StartNotificationService({"--choose", "default"});
  ServerProcess center(TAVCENTER_BINARY, "push bubble at ");
  ASSERT_TRUE(StartPush(center, "--launch")) << ReadFileBytes(root_.path() / "tavcenter.err");
  const std::vector<json> calls = NotificationCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["call"], "Notify");
  EXPECT_EQ(calls[0]["summary"], "Title of tip");
  EXPECT_EQ(calls[0]["expire"], 30000);
  EXPECT_EQ(calls[0]["actions"], json({"default", "Open", "open", "Open"}));
  EXPECT_NE(center.base_url().find("msgid=tip&width=420&height=240&dnd=1&dsptype=bubble"),
            std::string::npos);
  const json shown = ShowPushPage(center.base_url());
  EXPECT_EQ(shown["id"], "tip");
  EXPECT_EQ(shown["dsptype"], "bubble");
  EXPECT_EQ(center.Stop(0, std::chrono::seconds(40)), 0) << center.output();
}

// A bubble nobody answers: its notification goes when its duration has passed,
// closed by tavcenter, which then ends.
TEST_F(TavcenterPushTest, ABubbleNobodyAnswersIsClosedAfterItsDuration) {
  Retrieve({PushMessage("tip", "pushdisplaytype=\"Bubble\" pushbubbledelay=\"1\" duration=\"1\"")});
  StartNotificationService();
  int code = -1;
  EXPECT_EQ(RunPush("--launch", &code),
            "tavcenter: push bubble tip was shown as a desktop notification\n");
  EXPECT_EQ(code, 0);
  const std::vector<json> calls = NotificationCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["call"], "Notify");
  EXPECT_EQ(calls[1]["call"], "CloseNotification");
  EXPECT_EQ(calls[1]["id"], calls[0]["id"]);
}

// Without a notification service, or with one that shows no actions, the bubble
// opens in the browser at once.
TEST_F(TavcenterPushTest, WithoutANotificationServiceTheBubbleOpensInTheBrowser) {
  Retrieve({PushMessage("tip", "pushdisplaytype=\"Bubble\" pushbubbledelay=\"0\" duration=\"5\"")});
  {
    ScopedVariable no_bus(kBusVariable, "unix:path=" + (root_.path() / "no-bus").string());
    ServerProcess center(TAVCENTER_BINARY, "push bubble at ");
    ASSERT_TRUE(StartPush(center, "--launch")) << ReadFileBytes(root_.path() / "tavcenter.err");
    EXPECT_NE(center.output().find("tavcenter: no desktop notification (no notification service "
                                   "on the session bus): the bubble opens in the browser\n"),
              std::string::npos)
        << center.output();
    const json shown = ShowPushPage(center.base_url());
    EXPECT_EQ(shown["id"], "tip");
    EXPECT_EQ(center.Stop(0, std::chrono::seconds(40)), 0) << center.output();
  }
  StartNotificationService({"--no-actions"});
  ServerProcess center(TAVCENTER_BINARY, "push bubble at ");
  ASSERT_TRUE(StartPush(center, "--launch"));
  EXPECT_NE(center.output().find("(the notification service shows no actions)"),
            std::string::npos)
      << center.output();
  EXPECT_EQ(center.Stop(SIGTERM), 0);
}

// How long the message centre takes to open in the browser, in seven openings:
// reported, not asserted (timing belongs to the benchmarks), with what each
// opening showed checked.
TEST_F(TavcenterPushTest, TheCentreOpensInTheBrowserInTheTimeReported) {
  Retrieve({PushMessage("first", ""), PushMessage("second", "")});
  ServerProcess center(TAVCENTER_BINARY, "message center at ");
  std::vector<std::string> arguments = Arguments("--no-browser");
  arguments.erase(arguments.begin());
  ASSERT_TRUE(center.Start(arguments, root_.path() / "tavcenter.err"));
  const ProgramResult probe = RunProgram(
      "/usr/bin/python3", {std::string(TAV_SOURCE_DIR) + "/tests/e2e/browser_probe.py", "--timing",
                           center.base_url() + "?rotate=600000",
                           (root_.path() / "chromium").string(), "7"});
  ASSERT_EQ(probe.exit_code, 0) << probe.err;
  const json openings = json::parse(probe.out, nullptr, false);
  ASSERT_TRUE(openings.is_array() && openings.size() == 7) << probe.out;
  std::vector<double> shown;
  std::vector<double> loaded;
  for (const json& opening : openings) {
    ASSERT_TRUE(opening["body_ms"].is_number()) << opening.dump();
    // It showed one of the messages, with that message's title and body.
    ASSERT_TRUE(opening["msgid"].is_string()) << opening.dump();
    const std::string id = opening["msgid"].get<std::string>();
    EXPECT_TRUE(id == "first" || id == "second") << opening.dump();
    EXPECT_EQ(opening["title"], "Title of " + id) << opening.dump();
    EXPECT_EQ(opening["body_text"], "Body of " + id) << opening.dump();
    shown.push_back(opening["body_ms"].get<double>());
    loaded.push_back(opening["loaded_ms"].get<double>());
    // The page script comes inline: no request waits for it.
    for (const json& resource : opening["resources"]) {
      EXPECT_EQ(resource.get<std::string>().find("tav/"), std::string::npos) << opening.dump();
    }
  }
  std::sort(shown.begin(), shown.end());
  std::sort(loaded.begin(), loaded.end());
  std::printf("message centre, 7 openings: first message's body shown after %.0f ms median "
              "(%.0f to %.0f), its title after %.0f ms median (%.0f to %.0f)\n",
              shown[3], shown.front(), shown.back(), loaded[3], loaded.front(), loaded.back());
  EXPECT_EQ(center.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace MRTTAV::testing
