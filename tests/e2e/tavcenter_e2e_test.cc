// tavcenter against a cache that Inboxer retrieved from tavserver: the built
// program serves the product's pages and cached content behind its secret and
// answers window.external's calls from its own pages.
#include <httplib.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/e2e/inboxer_server_fixture.h"

namespace MRTTAV::testing {
namespace {

using nlohmann::json;

class TavcenterTest : public InboxerServerTest {
 protected:
  TavcenterTest() : center_(TAVCENTER_BINARY, "message center at ") {}

  void SetUp() override {
    WriteMessages(MessagesDocument({
        InlineMessage("older", 100, "<p>older body</p>"),
        InlineMessage("newest", 300,
                      "<p>newest body</p><a id=\"more\" href=\"tavcmd://StoreParam?x=1\">More</a>"),
        InlineMessage("middle", 200, "<p>middle body</p>"),
    }));
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(LastLine(RunInboxer().out), "Successfully retrieved messages.");
    // The example message centre, as a product ships it.
    for (const char* page : {"MsgCenter.htm", "MsgArchive.htm"}) {
      WriteFileBytes(program_.parent_path() / "TAVUI" / page,
                     ReadFileBytes(std::string(TAV_SOURCE_DIR) + "/examples/ui/" + page));
    }
    StartCenter(center_);
  }

  // Starts tavcenter for the product and talks to it from now on.
  void StartCenter(ServerProcess& center) {
    ASSERT_TRUE(center.Start({"--ini", (program_.parent_path() / "Inboxer.ini").string(),
                              std::string("-c") + kLicense, std::string("-s") + kSource,
                              std::string("-l") + kLanguage, "--no-browser"},
                             root_.path() / "tavcenter.err"))
        << ReadFileBytes(root_.path() / "tavcenter.err");
    // http://127.0.0.1:PORT/SECRET/ui/MsgCenter.htm
    const std::string& url = center.base_url();
    const size_t path = url.find('/', std::string("http://").size());
    origin_ = url.substr(0, path);
    base_ = url.substr(path, url.find("/ui/") - path + 1);
    client_ = std::make_unique<httplib::Client>(origin_);
  }

  json Bridge(const std::string& method, const json& arguments = json::array()) {
    const json call = {{"window", "w1"}, {"method", method}, {"arguments", arguments}};
    httplib::Result result =
        client_->Post(base_ + "bridge", {{"Origin", origin_}}, call.dump(), "application/json");
    EXPECT_TRUE(result && result->status == 200) << (result ? result->body : "no answer");
    return result ? json::parse(result->body, nullptr, false)["value"] : json();
  }

  // What the page at `url` showed in headless Chromium (tests/e2e/browser_probe.py):
  // the first `count` messages it showed one after another.
  // With `click`, the element of the page it then clicked (a "tavcmd://" link).
  json Browse(const std::string& url, int count, const std::string& click = "") {
    std::vector<std::string> arguments = {
        std::string(TAV_SOURCE_DIR) + "/tests/e2e/browser_probe.py", url,
        (root_.path() / "chromium").string(), std::to_string(count)};
    if (!click.empty()) arguments.push_back(click);
    const ProgramResult probe = RunProgram("/usr/bin/python3", arguments);
    EXPECT_EQ(probe.exit_code, 0) << probe.err;
    const json shown = json::parse(probe.out, nullptr, false);
    EXPECT_TRUE(shown.is_object()) << probe.out << probe.err;
    return shown.is_object() ? shown : json::object();
  }

  ServerProcess center_;
  std::string origin_;
  std::string base_;  // "/SECRET/"
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(TavcenterTest, ServesThePagesAndTheRetrievedCacheBehindItsSecret) {
  httplib::Result page = client_->Get(base_ + "ui/MsgCenter.htm");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The page script, inline, first in the head, with the run's secret.
  EXPECT_EQ(page->body.find("<head><script>(function () {"),
            page->body.find("<head>")) << page->body;
  EXPECT_NE(page->body.find("\"" + base_.substr(1, base_.size() - 2) + "\""), std::string::npos);
  EXPECT_NE(page->body.find("</script>\n<meta"), std::string::npos) << page->body;
  httplib::Result body = client_->Get(base_ + "cache/newest/body.html");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->status, 200);
  EXPECT_NE(body->body.find("<p>newest body</p>"), std::string::npos) << body->body;
  httplib::Result without = client_->Get("/ui/MsgCenter.htm");
  ASSERT_TRUE(without);
  EXPECT_EQ(without->status, 404);
  httplib::Result rebound = client_->Get(base_ + "ui/MsgCenter.htm", {{"Host", "evil.example"}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);
  EXPECT_EQ(center_.Stop(SIGTERM), 0);
}

TEST_F(TavcenterTest, TheRotationResumesAfterARestart) {
  EXPECT_EQ(Bridge("GetNextMessageID"), "newest");
  EXPECT_EQ(Bridge("GetNextMessageID"), "middle");
  ASSERT_EQ(center_.Stop(SIGTERM), 0);
  // The stopped run moved the rotation on once more and kept that message.
  ServerProcess again(TAVCENTER_BINARY, "message center at ");
  StartCenter(again);
  EXPECT_EQ(Bridge("GetNextMessageID"), "older");
  EXPECT_EQ(Bridge("GetNextMessageID"), "newest");
  EXPECT_EQ(again.Stop(SIGTERM), 0);
}

TEST_F(TavcenterTest, AnswersTheBridgeWithTheRetrievedMessagesNewestFirst) {
  EXPECT_EQ(Bridge("GetMessageIDList"), "older;newest;middle");
  EXPECT_EQ(Bridge("GetNextMessageID"), "newest");
  EXPECT_EQ(Bridge("GetNextMessageID"), "middle");
  const json message = Bridge("GetMessage", {"older"});
  ASSERT_TRUE(message.is_object()) << message;
  EXPECT_NE(message["xml"].get<std::string>().find("id=\"older\""), std::string::npos);
  EXPECT_EQ(Bridge("GetMessageLocalPath", {"middle"}), "middle/body.html");
  const json body = Bridge("QualifyRelativePath", {"middle/body.html"});
  EXPECT_EQ(body, base_ + "cache/middle/body.html");
  httplib::Result served = client_->Get(body.is_string() ? body.get<std::string>() : "/");
  ASSERT_TRUE(served);
  EXPECT_NE(served->body.find("<p>middle body</p>"), std::string::npos);
  EXPECT_EQ(Bridge("IsXPathConditionValid",
                   {"/registry/regkey[@notexist='hkcu\\software\\nowhere']"}),
            true);
  EXPECT_EQ(Bridge("IsXPathConditionValid", {"/ProductManifest/nothing"}), false);
  httplib::Result foreign = client_->Post(base_ + "bridge", {{"Origin", "http://evil.example"}},
                                          R"({"window":"w1","method":"GetMessageIDList"})",
                                          "application/json");
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  EXPECT_EQ(center_.Stop(SIGTERM), 0);
}

// The example message centre in a real headless browser: window.external reaches
// the bridge synchronously, the newest message shows first and the centre rotates.
TEST_F(TavcenterTest, TheCenterShowsTheNewestMessageInTheBrowserAndRotates) {
  const json shown = Browse(center_.base_url() + "?rotate=300", 4);
  EXPECT_EQ(shown["ids"], json({"newest", "middle", "older", "newest"}));
  EXPECT_EQ(shown["errors"], json::array());
  // Reported, not asserted: timing belongs to the benchmarks.
  std::printf("message centre: first message shown %s ms after the navigation began\n",
              shown["first_ms"].dump().c_str());
  EXPECT_EQ(center_.Stop(SIGTERM), 0);
}

TEST_F(TavcenterTest, TheArchiveListsTheMessagesAndShowsTheOneAskedFor) {
  const std::string archive = origin_ + base_ + "ui/MsgArchive.htm?msgid=middle";
  const json shown = Browse(archive, 1);
  EXPECT_EQ(shown["list"], "older;newest;middle");
  EXPECT_EQ(shown["ids"], json({"middle"}));
  EXPECT_EQ(shown["errors"], json::array());
  EXPECT_EQ(center_.Stop(SIGTERM), 0);
}

// A desktop whose xdg-open cannot open anything, and a language no retrieval has
// filled: tavcenter still serves, and says on standard error what to do.
TEST_F(TavcenterTest, SaysWhenNoBrowserOpensAndWhenTheProductHasNoMessages) {
  const std::filesystem::path bin = root_.path() / "bin";
  WriteFileBytes(bin / "xdg-open", "#!/bin/sh\nexit 3\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  ServerProcess desktop(TAVCENTER_BINARY, "message center at ");
  const std::filesystem::path err = root_.path() / "desktop.err";
  const bool started = desktop.Start(
      {"--ini", (program_.parent_path() / "Inboxer.ini").string(), std::string("-c") + kLicense,
       std::string("-s") + kSource, "-lfr"},
      err);
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(started) << ReadFileBytes(err);
  const std::string browser =
      "tavcenter: could not open a browser (xdg-open ended with exit code 3); open the address "
      "above\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ReadFileBytes(err).find(browser) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string said = ReadFileBytes(err);
  EXPECT_NE(said.find(browser), std::string::npos) << said;
  EXPECT_NE(said.find("tavcenter: the product has no messages yet (no "), std::string::npos) << said;
  EXPECT_NE(said.find(std::string("/Messages.xml): the centre stays empty until Inboxer -c") +
                      kLicense + " -s" + kSource + " -lfr has retrieved them\n"),
            std::string::npos)
      << said;
  // The retrieved language has its messages: no such warning there.
  EXPECT_EQ(ReadFileBytes(root_.path() / "tavcenter.err").find("no messages yet"),
            std::string::npos);
}

// Command lines are readable by every user of the machine, and a program that is
// no browser sends any Origin it likes. So the browser is sent to an address
// without the secret that serves one visit, and nobody but the user who runs
// tavcenter is served at all, whatever they learnt.
TEST_F(TavcenterTest, TheBrowserGetsNoSecretOnItsCommandLineAndOtherUsersAreRefused) {
  // A desktop whose xdg-open writes down the arguments it was given.
  const std::filesystem::path bin = root_.path() / "bin";
  WriteFileBytes(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.args\"\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  ServerProcess desktop(TAVCENTER_BINARY, "message center at ");
  const bool started = desktop.Start(
      {"--ini", (program_.parent_path() / "Inboxer.ini").string(), std::string("-c") + kLicense,
       std::string("-s") + kSource, std::string("-l") + kLanguage},
      root_.path() / "desktop.err");
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(started) << ReadFileBytes(root_.path() / "desktop.err");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string opened;
  while (opened.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    opened = ReadFileBytes(bin / "xdg-open.args");
  }
  opened = opened.substr(0, opened.find('\n'));
  // http://127.0.0.1:PORT/SECRET/ui/MsgCenter.htm
  const std::string centre = desktop.base_url();
  const std::string origin = centre.substr(0, centre.find('/', std::string("http://").size()));
  const std::string secret = centre.substr(origin.size() + 1, 64);
  ASSERT_EQ(centre, origin + "/" + secret + "/ui/MsgCenter.htm");
  EXPECT_EQ(opened.find(secret), std::string::npos) << opened;
  ASSERT_EQ(opened.rfind(origin + "/launch/", 0), 0u) << opened;
  const std::string launch = opened.substr(origin.size());

  if (geteuid() == 0) {
    // Another user who read both: the launch address from the browser's command
    // line, the secret from wherever else.
    const std::string host = "Host: " + origin.substr(std::string("http://").size()) + "\r\n";
    const auto post = [&](const std::string& endpoint, const json& body) {
      const std::string text = body.dump();
      return "POST /" + secret + "/" + endpoint + " HTTP/1.1\r\n" + host + "Origin: " + origin +
             "\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
    };
    const std::string requests[] = {
        "GET " + launch + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n",
        post("bridge", {{"window", "w1"}, {"method", "GetMessageIDList"}}),
        post("command", {{"window", "w1"}, {"url", "tavcmd://SetCookie?stolen=1"},
                         {"page", centre}}),
    };
    for (const std::string& request : requests) {
      EXPECT_EQ(HttpStatusLineAsUser(65534, desktop.port(), request), "HTTP/1.1 403 Forbidden")
          << request;
    }
  }

  // The user's browser follows the launch address to the centre, once.
  const json shown = Browse(opened, 1);
  EXPECT_EQ(shown["ids"], json::array({"newest"})) << shown.dump();
  EXPECT_EQ(shown["errors"], json::array()) << shown.dump();
  httplib::Result again = httplib::Client(origin).Get(launch);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 410) << "the launch address served its one visit";
  EXPECT_EQ(desktop.Stop(SIGTERM), 0);
}

// A "tavcmd://" link clicked in the browser runs as a command of the message
// shown: its click is recorded, and for no other message. "ShowMsgDetail" opens
// the message's body in a window of its own, and ends once that has closed.
TEST_F(TavcenterTest, ATavcmdLinkRecordsItsClickForTheMessageShown) {
  const json tracked = json::array({"newest", "Center", "Click"});
  ASSERT_EQ(Bridge("HasMessageBeenTracked", tracked), false);
  const ProgramResult probe = RunProgram(
      "/usr/bin/python3", {std::string(TAV_SOURCE_DIR) + "/tests/e2e/browser_probe.py",
                           "--browse", center_.base_url() + "?rotate=600000",
                           (root_.path() / "chromium").string(), "#detail", "close"});
  EXPECT_EQ(probe.exit_code, 0) << probe.err;
  const json shown = json::parse(probe.out, nullptr, false);
  ASSERT_TRUE(shown.is_object()) << probe.out << probe.err;
  EXPECT_NE(shown.value("opened", "").find("/cache/newest/"), std::string::npos) << shown.dump();
  EXPECT_EQ(shown["commands"], "1") << shown.dump();
  EXPECT_EQ(shown["errors"], json::array()) << shown.dump();
  EXPECT_EQ(Bridge("HasMessageBeenTracked", tracked), true);
  EXPECT_EQ(Bridge("HasMessageBeenTracked", json::array({"middle", "Center", "Click"})), false);
}

// A message's own "tavcmd://" link, in the centre's frame: the command goes out
// with the centre's answers (the frame has no GetCurrentMsgID of its own).
TEST_F(TavcenterTest, AMessagesTavcmdLinkInTheCentresFrameRecordsTheClick) {
  const json shown = Browse(center_.base_url() + "?rotate=600000", 1, "#body >>> #more");
  EXPECT_EQ(shown["ids"], json::array({"newest"}));
  EXPECT_EQ(shown["commands"], "1") << shown.dump();
  EXPECT_EQ(shown["errors"], json::array()) << shown.dump();
  EXPECT_EQ(Bridge("HasMessageBeenTracked", json::array({"newest", "Center", "Click"})), true);
}

// Forms and script navigations to "tavcmd://" are commands too; the page names
// its message with GetCurrentMsgID, and carries out the reply (the framework
// calls its ActionCompleted when it has done a command).
TEST_F(TavcenterTest, TavcmdFormsAndScriptNavigationsRunAsCommands) {
  WriteFileBytes(program_.parent_path() / "TAVUI" / "Commands.htm", R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><link rel="icon" href="data:,"><script>
function GetCurrentMsgID() { return new URLSearchParams(location.search).get("msgid"); }
function ActionCompleted() { document.title = "completed"; }
window.addEventListener("load", function () {
  document.body.setAttribute("data-msgid", GetCurrentMsgID());
  document.getElementById("go").addEventListener("click", function () {
    location.href = "tavcmd://StoreParam?note=script";
  });
});
</script></head><body>
<form action="tavcmd://StoreParam">
  <input name="note" value="form"><button id="send">Send</button>
</form>
<button id="go" type="button">Go</button>
</body></html>)");
  const struct {
    const char* click;
    const char* message;
  } cases[] = {{"#send", "older"}, {"#go", "middle"}};
  for (const auto& c : cases) {
    const json shown =
        Browse(origin_ + base_ + "ui/Commands.htm?msgid=" + c.message, 1, c.click);
    EXPECT_EQ(shown["commands"], "1") << c.click << " " << shown.dump();
    EXPECT_EQ(shown["title"], "completed") << c.click << " " << shown.dump();
    EXPECT_EQ(shown["errors"], json::array()) << c.click << " " << shown.dump();
    EXPECT_EQ(Bridge("HasMessageBeenTracked", json::array({c.message, "Center", "Click"})), true)
        << c.click;
  }
  EXPECT_EQ(Bridge("HasMessageBeenTracked", json::array({"newest", "Center", "Click"})), false);
}

}  // namespace
}  // namespace MRTTAV::testing
