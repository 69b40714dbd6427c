#include "tools/tavcenter/window_host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "tests/tavcenter/stub_page.h"
#include "tools/tavcenter/bridge_endpoint.h"
#include "tools/tavcenter/ui_lock.h"

namespace MRTTAV::tavcenter {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// The framework's page object of a dialog: "Continue" ends it with 1, "Cancel"
// with 2, both as its own window's command.
class DialogPage final : public StubPage {
 public:
  void Attach(ITAVHostWindow* window) { window_ = window; }
  bool OnBeforeNavigate(const WStringEx& url) override {
    window_->EndDialog(url == L"tavcmd://Continue" ? kEndDialogOk : kEndDialogCancel);
    return false;
  }
  void Release() override {}  // the test owns it

 private:
  ITAVHostWindow* window_ = nullptr;
};

class WindowHostTest : public ::testing::Test {
 protected:
  ~WindowHostTest() override { commands_.DropAll(); }

  // The page's command in its window, as page script sends it.
  json Command(const std::string& window, const std::string& url) {
    std::string answer;
    if (!commands_.Call(json{{"window", window}, {"url", url}}.dump(), &answer)) return json();
    return json::parse(answer);
  }
  json Windows() {
    std::string answer;
    EXPECT_TRUE(host_.Call("", &answer));
    return json::parse(answer)["windows"];
  }

  // The framework's modal wait for `window`, on a thread of its own that holds
  // the UI turn meanwhile, as the framework's caller does; started once it holds it.
  std::future<int> RunModalAside(ITAVHostWindow* window) {
    auto holding = std::make_shared<std::promise<void>>();
    std::future<void> held = holding->get_future();
    std::future<int> modal = std::async(std::launch::async, [this, window, holding] {
      UiTurn turn;
      holding->set_value();
      return host_.RunModal(window, 0);
    });
    held.wait();
    return modal;
  }

  CommandEndpoint commands_{
      [](ITAVHostWindow&, const WStringEx&, const WStringEx&) { return nullptr; }};
  std::vector<std::string> opened_;
  WindowHost host_{commands_,
                   [](const std::wstring& path) {
                     return path.rfind(L"/ui/", 0) == 0
                                ? "http://127.0.0.1:1/s" + std::string(path.begin(), path.end())
                                : std::string();
                   },
                   [this](const std::string& url) { opened_.push_back(url); },
                   milliseconds(30000)};
  DialogPage page_;
};

TEST_F(WindowHostTest, OpensTheFrameworksWindowsAtTheirServedAddressesNamed) {
  const struct {
    const char* name;
    const wchar_t* url;
    const char* address;  // null: not opened
  } cases[] = {
      {"a page with a query", L"/ui/OptInOut.htm?communication_option=opt-in",
       "http://127.0.0.1:1/s/ui/OptInOut.htm?communication_option=opt-in&tavwnd=OptInOut-1"},
      {"a page alone", L"/ui/MsgArchive.htm",
       "http://127.0.0.1:1/s/ui/MsgArchive.htm?tavwnd=OptInOut-2"},
      {"a remote page", L"https://www.example.com/offer?x=1", "https://www.example.com/offer?x=1"},
      {"not served", L"/etc/passwd", nullptr},
      {"no address", L"about:blank?msgid=m1", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    opened_.clear();
    ITAVHostWindow* window = host_.OpenWindow(L"OptInOut", c.url, page_);
    if (c.address == nullptr) {
      EXPECT_EQ(window, nullptr);
      EXPECT_TRUE(opened_.empty());
      continue;
    }
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(opened_, std::vector<std::string>({c.address}));
    host_.CloseWindow(window);
  }
  EXPECT_EQ(Windows(), json::array());
}

// The modal dialog is opened while its opener holds the UI lock (a bridge call);
// its page's command needs that lock to end it.
TEST_F(WindowHostTest, AModalDialogEndsWithTheCodeItsPageEndsItWith) {
  const struct {
    const char* command;  // null: the page goes away
    int code;
  } cases[] = {
      {"tavcmd://Continue", kEndDialogOk},
      {"tavcmd://Cancel", kEndDialogCancel},
      {nullptr, kEndDialogCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command ? c.command : "gone");
    ITAVHostWindow* window = host_.OpenWindow(L"OptInOut", L"/ui/OptInOut.htm", page_);
    ASSERT_NE(window, nullptr);
    page_.Attach(window);
    const std::string name = Windows()[0]["window"].get<std::string>();
    std::future<int> modal = RunModalAside(window);
    if (c.command != nullptr) {
      const json reply = Command(name, c.command);
      EXPECT_EQ(reply["actions"], json::array({{{"do", "end"}, {"code", c.code}}})) << reply;
    } else {
      std::string answer;
      // A page that never ran a command is gone as well.
      while (modal.wait_for(milliseconds(0)) != std::future_status::ready) {
        ASSERT_TRUE(commands_.Call(json{{"window", name}, {"abandon", true}}.dump(), &answer));
        if (modal.wait_for(milliseconds(50)) == std::future_status::ready) break;
      }
    }
    EXPECT_EQ(modal.get(), c.code);
    host_.CloseWindow(window);
    EXPECT_EQ(Windows(), json::array());
  }
}

// Pages naming ever new windows drop the oldest of theirs, never one the
// framework opened and still uses.
TEST_F(WindowHostTest, TheFrameworksWindowsOutlastAnyNumberOfOtherWindows) {
  ITAVHostWindow* window = host_.OpenWindow(L"Archive", L"/ui/MsgArchive.htm", page_);
  ASSERT_NE(window, nullptr);
  page_.Attach(window);
  for (size_t i = 0; i <= kMaxWindows; ++i) Command("page" + std::to_string(i), "tavcmd://Next");
  const json reply = Command("Archive-1", "tavcmd://Continue");
  EXPECT_EQ(reply["actions"], json::array({{{"do", "end"}, {"code", kEndDialogOk}}})) << reply;
  host_.CloseWindow(window);
}

// tavcenter stops while the framework waits on a dialog, or is about to: the
// wait ends as cancelled, and the window stays until the framework closes it.
TEST_F(WindowHostTest, TheStopCancelsAModalDialogAndKeepsItsWindowForTheFramework) {
  ITAVHostWindow* waited = host_.OpenWindow(L"OptInOut", L"/ui/OptInOut.htm", page_);
  ITAVHostWindow* later = host_.OpenWindow(L"Update", L"/ui/Update.htm", page_);
  ASSERT_NE(waited, nullptr);
  ASSERT_NE(later, nullptr);
  std::future<int> modal = RunModalAside(waited);
  commands_.DropAll();
  EXPECT_EQ(modal.get(), kEndDialogCancel);
  EXPECT_EQ(host_.RunModal(later, 0), kEndDialogCancel);
  host_.CloseWindow(waited);
  host_.CloseWindow(later);
  EXPECT_EQ(Windows(), json::array());
  EXPECT_EQ(host_.OpenWindow(L"OptInOut", L"/ui/OptInOut.htm", page_), nullptr);
}

TEST_F(WindowHostTest, AModalDialogNobodyEndsIsCancelledAfterItsBound) {
  WindowHost quick(commands_, [](const std::wstring&) { return std::string("http://x/p"); },
                   [](const std::string&) {}, milliseconds(20));
  ITAVHostWindow* window = quick.OpenWindow(L"Update", L"/ui/Update.htm", page_);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(quick.RunModal(window, 0), kEndDialogCancel);
  quick.CloseWindow(window);
  // Not a window of this host.
  EXPECT_EQ(quick.RunModal(window, 0), -1);
}

// The framework's own message boxes are notices of tavcenter, not a line on
// standard error beside them.
TEST_F(WindowHostTest, TheFrameworksMessageBoxesAreItsNotices) {
  std::vector<std::string> notices;
  host_.SetNotice([&notices](const WStringEx& text) { notices.push_back(text.ToUtf8()); });
  ::testing::internal::CaptureStderr();
  host_.ShowMessageBox(L"the response is not valid");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(notices, std::vector<std::string>{"the response is not valid"});
}

}  // namespace
}  // namespace MRTTAV::tavcenter
