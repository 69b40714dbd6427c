// tavcenter's exchanges with a page in a real headless browser, against a cache
// that Inboxer retrieved from tavserver, for a product installed with its source
// (so that it has policies): window.external answers from the framework; a
// command that asks the person stops, the page shows the question as a dialog
// and the person's answer reaches the command's handler; the framework's modal
// dialogs open as pages and wait for them.
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tav/platform/text.h"
#include "tav/registry.h"
#include "tests/e2e/inboxer_server_fixture.h"
#include "tools/common/product.h"

namespace MRTTAV::testing {
namespace {

using nlohmann::json;

// A page whose link cancels its dialog: "tavcmd://Cancel" asks first. Closing
// the window (what the command asks when the person says yes) shows in its title.
constexpr char kCancelPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Asking</title><link rel="icon" href="data:,"><script>
function GetCurrentMsgID() { return "only"; }
window.close = function () { document.title = "closed"; };
window.addEventListener("load", function () {
  document.body.setAttribute("data-msgid", GetCurrentMsgID());
});
</script></head><body><a id="cancel" href="tavcmd://Cancel">Cancel</a></body></html>)";

// A page that asks window.external what the bridge tests ask over HTTP, and
// shows the answers as its data-ids.
constexpr char kExternalPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><link rel="icon" href="data:,"><script>
window.addEventListener("load", function () {
  var external = window.external;
  document.body.setAttribute("data-ids", JSON.stringify([
    external.GetMessageIDList(),
    external.GetOptInOutStatus(),
    external.IsXPathConditionValid("/registry/regkey[@notexist='hkcu\\software\\nowhere']"),
    external.IsXPathConditionValid("/ProductManifest/nothing")
  ]));
  document.body.setAttribute("data-msgid", "asked");
});
</script></head><body></body></html>)";

// A page that asks its window to close once it has shown itself, and a page
// that shows it in a frame: the window that closes is the top page's. Closing
// shows in the top page's title.
constexpr char kClosingPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Open</title><link rel="icon" href="data:,"><script>
if (window.top === window) window.close = function () { document.title = "closed"; };
window.addEventListener("load", function () {
  window.external.CloseWindow("done");
  if (window.top === window) document.body.setAttribute("data-msgid", "asked");
});
</script></head><body></body></html>)";
constexpr char kFramingPage[] = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Open</title><link rel="icon" href="data:,"><script>
window.close = function () { document.title = "closed"; };
</script></head><body>
<iframe src="Closing.htm" onload="document.body.setAttribute('data-msgid', 'asked')"></iframe>
</body></html>)html";

// A page that opens a page of the product's as a modal browser window
// ("tavcmd://Browse"), and shows the result it gets as its data-result; and the
// page opened, which continues or cancels.
constexpr char kBrowsingPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><link rel="icon" href="data:,"><script>
function showResult(code) { document.body.setAttribute("data-result", String(code)); }
</script></head><body>
<a id="browse" href="tavcmd://Browse?url='FILE_URL'&setresult=showResult">Browse</a>
</body></html>)";
constexpr char kBrowsedPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><link rel="icon" href="data:,"></head><body>
<a id="continue" href="tavcmd://Continue">OK</a>
<a id="cancel" href="tavcmd://Cancel?confirm=no">Cancel</a>
</body></html>)";

class TavcenterWindowsTest : public InboxerServerTest {
 protected:

  void SetUp() override {
    // As an installation registers the product: its policies live under its source.
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Mirat\\Inboxer", L"SourceID",
                               platform::Utf8ToWide(kSource)));
    ASSERT_TRUE(StartServer());
    WriteMessages(MessagesDocument(Messages()));
    ASSERT_EQ(LastLine(RunInboxer().out), "Successfully retrieved messages.");
    for (const char* page :
         {"MsgCenter.htm", "OptInOut.htm", "Update.htm", "rc_container.htm", "Download.htm"}) {
      WriteFileBytes(program_.parent_path() / "TAVUI" / page,
                     ReadFileBytes(std::string(TAV_SOURCE_DIR) + "/examples/ui/" + page));
    }
    WriteFileBytes(program_.parent_path() / "TAVUI" / "Cancel.htm", kCancelPage);
    WriteFileBytes(program_.parent_path() / "TAVUI" / "External.htm", kExternalPage);
    WriteFileBytes(program_.parent_path() / "TAVUI" / "Closing.htm", kClosingPage);
    WriteFileBytes(program_.parent_path() / "TAVUI" / "Framing.htm", kFramingPage);
    const std::filesystem::path browsed = program_.parent_path() / "TAVUI" / "Browsed.htm";
    WriteFileBytes(browsed, kBrowsedPage);
    std::string browsing = kBrowsingPage;
    browsing.replace(browsing.find("FILE_URL"), 8, "file://" + browsed.string());
    WriteFileBytes(program_.parent_path() / "TAVUI" / "Browsing.htm", browsing);
    SetCommunicationOption(L"opt-in");
    std::vector<std::string> arguments = {
        "--ini", (program_.parent_path() / "Inboxer.ini").string(), std::string("-c") + kLicense,
        std::string("-s") + kSource, std::string("-l") + kLanguage, "--no-browser"};
    for (std::string& more : BeforeCenterStarts()) arguments.push_back(std::move(more));
    center_ = std::make_unique<ServerProcess>(CenterProgram(), "message center at ");
    ASSERT_TRUE(center_->Start(arguments, root_.path() / "tavcenter.err"))
        << ReadFileBytes(root_.path() / "tavcenter.err");
    // http://127.0.0.1:PORT/SECRET/ui/MsgCenter.htm → http://127.0.0.1:PORT/SECRET/ui/
    const std::string& url = center_->base_url();
    ui_ = url.substr(0, url.rfind('/') + 1);
    const size_t path = url.find('/', std::string("http://").size());
    origin_ = url.substr(0, path);
    base_ = url.substr(path, url.find("/ui/") - path + 1);
  }

  // A call of tavcenter's (POST /SECRET/<call>) from one of its pages.
  json Post(const std::string& call, const json& body) {
    httplib::Client client(origin_);
    client.set_read_timeout(std::chrono::seconds(120));
    httplib::Result result =
        client.Post(base_ + call, {{"Origin", origin_}}, body.dump(), "application/json");
    EXPECT_TRUE(result && result->status == 200) << (result ? result->body : "no answer");
    return result ? json::parse(result->body, nullptr, false) : json();
  }
  json Bridge(const std::string& method) {
    return Post("bridge", {{"window", "test"}, {"method", method}, {"arguments", json::array()}})
        .value("value", json());
  }
  // The address of the window of `placement` the framework opened, once it has
  // (at most 30 s); empty when it did not.
  std::string WindowOpened(const std::string& placement) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const json& window : Post("windows", json::object()).value("windows", json::array())) {
        if (window.value("placement", "") == placement) return window.value("url", "");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::string();
  }

  // The tavcenter that runs: the built one.
  virtual std::filesystem::path CenterProgram() { return TAVCENTER_BINARY; }

  // Once the cache is retrieved: what is to change before tavcenter starts,
  // and the options it gets beyond the product's.
  virtual std::vector<std::string> BeforeCenterStarts() { return {}; }

  // The messages of the catalog; the server runs when they are asked for.
  virtual std::vector<std::string> Messages() {
    return {InlineMessage("only", 100, "<p>only body</p>")};
  }

  // The user's communication preference, set as the product sets it.
  void SetCommunicationOption(const std::wstring& value) {
    tools::SystemPtr system = OpenProduct();
    ASSERT_TRUE(system);
    ASSERT_TRUE(system->SetPolicy(L"communication_option", value, false));
  }

  // tests/e2e/browser_probe.py on the address `url`.
  json Browse(const std::string& url, const std::vector<std::string>& then) {
    std::vector<std::string> arguments = {
        std::string(TAV_SOURCE_DIR) + "/tests/e2e/browser_probe.py", url,
        (root_.path() / "chromium").string(), "1"};
    arguments.insert(arguments.end(), then.begin(), then.end());
    const ProgramResult probe = RunProgram("/usr/bin/python3", arguments);
    EXPECT_EQ(probe.exit_code, 0) << probe.err;
    const json shown = json::parse(probe.out, nullptr, false);
    EXPECT_TRUE(shown.is_object()) << probe.out << probe.err;
    return shown.is_object() ? shown : json::object();
  }

  std::unique_ptr<ServerProcess> center_;
  std::string ui_;
  std::string origin_;
  std::string base_;  // "/SECRET/"
};

TEST_F(TavcenterWindowsTest, WindowExternalAnswersFromTheFrameworkInTheBrowser) {
  const json shown = Browse(ui_ + "External.htm", {});
  EXPECT_EQ(json::parse(shown.value("list", "null"), nullptr, false),
            json::array({"only", "opt-in", true, false}))
      << shown.dump();
  EXPECT_EQ(shown["errors"], json::array()) << shown.dump();
  EXPECT_EQ(center_->Stop(SIGTERM), 0);
}

// window.external.CloseWindow closes the window of the page, in a frame too.
TEST_F(TavcenterWindowsTest, CloseWindowFromThePageClosesItsWindow) {
  for (const char* page : {"Closing.htm", "Framing.htm"}) {
    SCOPED_TRACE(page);
    const json shown = Browse(ui_ + page, {});
    EXPECT_EQ(shown["ids"], json::array({"asked"})) << shown.dump();
    EXPECT_EQ(shown["title"], "closed") << shown.dump();
    EXPECT_EQ(shown["errors"], json::array()) << shown.dump();
  }
  EXPECT_EQ(center_->Stop(SIGTERM), 0);
}

TEST_F(TavcenterWindowsTest, TheAnswerToAQuestionInThePageReachesTheCommand) {
  const struct {
    const char* button;
    const char* title;  // the page's title once the command has ended
  } cases[] = {{"#tavAskYes", "closed"}, {"#tavAskNo", "Asking"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    const json shown = Browse(ui_ + "Cancel.htm", {"#cancel", c.button});
    // The product has no strings file: our text of the question.
    EXPECT_NE(shown.value("asked", "").find("Do you want to cancel?"), std::string::npos)
        << shown.dump();
    EXPECT_EQ(shown["commands"], "1") << shown.dump();
    EXPECT_EQ(shown["title"], c.title) << shown.dump();
    EXPECT_EQ(shown["errors"], json::array()) << shown.dump();
  }
  EXPECT_EQ(center_->Stop(SIGTERM), 0);
}

// "tavcmd://Browse" opens its page as a window of its own and waits for it: the
// command's page gets 0 when the window's page continued ("setresult"), 2 when
// it cancelled or its tab was closed.
TEST_F(TavcenterWindowsTest, AWindowABrowseCommandOpensEndsWithTheResultOfItsPage) {
  const struct {
    const char* end;
    const char* result;
  } cases[] = {{"#continue", "0"}, {"#cancel", "2"}, {"close", "2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    const ProgramResult probe = RunProgram(
        "/usr/bin/python3", {std::string(TAV_SOURCE_DIR) + "/tests/e2e/browser_probe.py",
                             "--browse", ui_ + "Browsing.htm", (root_.path() / "chromium").string(),
                             "#browse", c.end});
    EXPECT_EQ(probe.exit_code, 0) << probe.err;
    const json shown = json::parse(probe.out, nullptr, false);
    ASSERT_TRUE(shown.is_object()) << probe.out << probe.err;
    EXPECT_EQ(shown["commands"], "1") << shown.dump();
    EXPECT_EQ(shown["result"], c.result) << shown.dump();
    EXPECT_NE(shown.value("opened", "").find("/ui/Browsed.htm?tavwnd=Browse-"), std::string::npos)
        << shown.dump();
    EXPECT_EQ(shown["closed"], true) << shown.dump();
    EXPECT_EQ(shown["errors"], json::array()) << shown.dump();
  }
  EXPECT_EQ(center_->Stop(SIGTERM), 0);
}

// The page asks for the preference dialog; it opens as a page of its own, shows
// the current choice, and the choice made there becomes the message policy once
// the dialog's page has ended it. The asking call waits for that meanwhile.
TEST_F(TavcenterWindowsTest, TheOptInOutDialogOpensAsAPageAndWritesThePolicy) {
  json asked;
  std::thread asking([this, &asked] { asked = Post("bridge", {{"window", "test"},
                                                             {"method", "ShowMessagePreferenceUI"},
                                                             {"arguments", json::array()}}); });
  const std::string dialog = WindowOpened("OptInOut");
  ASSERT_NE(dialog, "");
  EXPECT_NE(dialog.find("OptInOut.htm?communication_option=opt-in&tavwnd=OptInOut-"),
            std::string::npos)
      << dialog;
  const json shown = Browse(dialog, {"#opt-out && #ok"});
  asking.join();
  EXPECT_EQ(shown["ids"], json::array({"opt-in"})) << shown.dump();
  EXPECT_EQ(shown["commands"], "2") << shown.dump();
  EXPECT_EQ(shown["errors"], json::array()) << shown.dump();
  EXPECT_EQ(asked, json({{"value", nullptr}}));
  EXPECT_EQ(Bridge("GetOptInOutStatus"), "opt-out");
  EXPECT_EQ(Post("windows", json::object()), json({{"windows", json::array()}}));
  EXPECT_EQ(center_->Stop(SIGTERM), 0);
}

// A dialog cancelled in its page changes nothing; the stop of tavcenter ends a
// dialog nobody answers.
TEST_F(TavcenterWindowsTest, ACancelledOrUnansweredOptInOutDialogKeepsThePolicy) {
  std::thread cancelled([this] { Bridge("ShowMessagePreferenceUI"); });
  const std::string dialog = WindowOpened("OptInOut");
  ASSERT_NE(dialog, "");
  const json shown = Browse(dialog, {"#opt-out && #cancel"});
  cancelled.join();
  EXPECT_EQ(shown["commands"], "1") << shown.dump();
  EXPECT_EQ(Bridge("GetOptInOutStatus"), "opt-in");

  std::thread unanswered([this] {
    httplib::Client client(origin_);
    client.set_read_timeout(std::chrono::seconds(120));
    client.Post(base_ + "bridge", {{"Origin", origin_}},
                R"({"window": "test", "method": "ShowMessagePreferenceUI"})", "application/json");
  });
  ASSERT_NE(WindowOpened("OptInOut"), "");
  EXPECT_EQ(center_->Stop(SIGTERM), 0);
  unanswered.join();
}

// The example pages of the other dialogs run in the browser with what their
// dialogs hand them.
TEST_F(TavcenterWindowsTest, TheExampleDialogPagesShowWhatTheyAreGiven) {
  const struct {
    const char* page;
    const char* shown;  // the page's data-msgid
    const char* list;   // its data-ids
  } cases[] = {
      {"Update.htm?url=http%3A%2F%2F127.0.0.1%3A1%2F", "http://127.0.0.1:1/", nullptr},
      {"rc_container.htm?event=0&context=demo", "0", "only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const json shown = Browse(ui_ + c.page, {});
    EXPECT_EQ(shown["ids"], json::array({c.shown})) << shown.dump();
    if (c.list != nullptr) {
      EXPECT_EQ(shown["list"], c.list) << shown.dump();
    }
    EXPECT_EQ(shown["errors"], json::array()) << shown.dump();
  }
  EXPECT_EQ(center_->Stop(SIGTERM), 0);
}

// A message whose body offers a download: its "tavcmd://DLX" link, clicked in
// the page tavcenter serves from the cache, starts the job in the download
// manager, which is installed beside the programs, and the page's bridge follows
// the job's state.
class TavcenterDownloadTest : public TavcenterWindowsTest {
 protected:
  std::filesystem::path CenterProgram() override {
    const std::filesystem::path installed = program_.parent_path() / "tavcenter";
    std::filesystem::copy_file(TAVCENTER_BINARY, installed);
    std::filesystem::copy_file(TAVDLX_BINARY, program_.parent_path() / "DLX.exe");
    return installed;
  }
  std::vector<std::string> Messages() override {
    WriteContent("addon.bin", "addon");
    return {InlineMessage("only", 100, "<p>only body</p>"),
            InlineMessage("offer", 200,
                          "<html><head><link rel=\"icon\" href=\"data:,\"></head><body><script>document.body.setAttribute('data-msgid', "
                          "'offer');</script><dlx_params base_regkey=\"\" id=\"addon\" "
                          "title=\"addon\" download_url=\"" + server_.base_url() +
                              "/content\" download_dir=\"\"><DOWNLOADS><DOWNLOAD "
                              "url=\"addon.bin\" size=\"5\"/></DOWNLOADS></dlx_params>"
                              "<a id=\"get\" href=\"tavcmd://DLX\">Get it</a></body></html>")};
  }
};

TEST_F(TavcenterDownloadTest, ADlxLinkInAServedPageStartsItsJob) {
  EXPECT_EQ(Bridge("GetMessageIDList"), "only;offer");
  const json shown = Browse(origin_ + base_ + "cache/offer/body.html", {"#get"});
  EXPECT_EQ(shown["commands"], "1") << shown.dump();
  EXPECT_EQ(shown["errors"], json::array()) << shown.dump();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  json state;
  while (std::chrono::steady_clock::now() < deadline) {
    state = Post("bridge", {{"window", "test"},
                            {"method", "GetDownloadJobStatus"},
                            {"arguments", {"addon"}}})
                .value("value", json());
    if (state == 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string logs;
  for (const auto& entry : std::filesystem::directory_iterator(root_.path() / "tmp")) {
    logs += entry.path().filename().string() + ":\n" + ReadFileBytes(entry.path());
  }
  EXPECT_EQ(state, 3) << logs;
  // The example progress page shows that state, and a job there is not.
  for (const auto& [job, shown_state] : {std::pair{"addon", "3"}, std::pair{"nothing", "-1"}}) {
    const json progress = Browse(ui_ + "Download.htm?job=" + job, {});
    EXPECT_EQ(progress["ids"], json::array({shown_state})) << progress.dump();
    EXPECT_EQ(progress["errors"], json::array()) << progress.dump();
  }
  EXPECT_EQ(center_->Stop(SIGTERM), 0);
}

// The example wizard (examples/catalog's workflow "setup"), retrieved from the
// server into the cache, opened by tavcenter for the product: with the message
// server reachable it walks its online steps in the browser; with the server
// gone it shows its offline step instead.
class TavcenterWizardTest : public TavcenterWindowsTest {
 protected:
  std::vector<std::string> Messages() override {
    const std::string example = std::string(TAV_SOURCE_DIR) + "/examples/catalog/";
    WriteCatalogFile("1111_2222/en/workflow.xml",
                     ReadFileBytes(example + "1111_2222/en/workflow.xml"));
    for (const char* asset : {"container.htm", "hub.css", "hub.js", "workflowdef.xml"}) {
      const std::string file = std::string("1111_2222/en/wizard/") + asset;
      WriteContent(file, ReadFileBytes(example + "content/" + file));
    }
    return TavcenterWindowsTest::Messages();
  }
  std::vector<std::string> BeforeCenterStarts() override {
    // Whether the server can be reached is what tavcenter's connectivity
    // check finds at the product's message server.
    EXPECT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Mirat\\Inboxer",
                               L"MessageServerURL", platform::Utf8ToWide(ServerUrl())));
    return {"--workflow", "setup"};
  }
};

class TavcenterOfflineWizardTest : public TavcenterWizardTest {
 protected:
  std::vector<std::string> BeforeCenterStarts() override {
    std::vector<std::string> arguments = TavcenterWizardTest::BeforeCenterStarts();
    EXPECT_EQ(server_.Stop(SIGTERM), 0);
    return arguments;
  }
};

// The wizard walks to its last step, whose Finish ends it, and tavcenter, which
// served the wizard while it ran, ends with it.
TEST_F(TavcenterWizardTest, TheWizardWalksItsOnlineStepsAndEndsTavcenterWhenItCloses) {
  const std::string wizard = WindowOpened("Wizard");
  ASSERT_NE(wizard, "");
  EXPECT_NE(wizard.find("/workflow/wizard/container.htm?tavwnd=Wizard-"), std::string::npos)
      << wizard;
  const ProgramResult probe = RunProgram(
      "/usr/bin/python3", {std::string(TAV_SOURCE_DIR) + "/tests/e2e/browser_probe.py",
                           "--wizard", wizard, (root_.path() / "chromium").string(), "#next",
                           "#finish"});
  EXPECT_EQ(probe.exit_code, 0) << probe.err;
  const json shown = json::parse(probe.out, nullptr, false);
  ASSERT_TRUE(shown.is_object()) << probe.out << probe.err;
  EXPECT_EQ(shown["steps"], json::array({"welcome", "finish"})) << shown.dump();
  EXPECT_EQ(shown["done"], true) << shown.dump();
  EXPECT_EQ(shown["errors"], json::array()) << shown.dump();
  EXPECT_EQ(center_->Stop(0, std::chrono::seconds(40)), 0) << center_->output();

  // A workflow the cache does not have ends tavcenter with the reason.
  const ProgramResult other = RunProgram(
      CenterProgram(), {"--ini", (program_.parent_path() / "Inboxer.ini").string(),
                        std::string("-c") + kLicense, std::string("-s") + kSource,
                        std::string("-l") + kLanguage, "--no-browser", "--workflow", "nosuch"});
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_NE(other.err.find("tavcenter: cannot open the wizard of workflow nosuch: "),
            std::string::npos)
      << other.err;
}

TEST_F(TavcenterOfflineWizardTest, TheWizardFallsBackToItsOfflineStep) {
  const std::string wizard = WindowOpened("Wizard");
  ASSERT_NE(wizard, "");
  const json shown = Browse(wizard, {});
  EXPECT_EQ(shown["ids"], json::array({"offline"})) << shown.dump();
  EXPECT_EQ(shown["errors"], json::array()) << shown.dump();
  EXPECT_EQ(center_->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace MRTTAV::testing
