/*
 * Tests how a message page handles tavcmd navigations over the fake window and services. Every
 * command runs with the message rotation paused through page script and resumed after. A click
 * event is recorded for the message id the page reports at that moment, under the page's own name,
 * unless addtrack says no. A host callback that takes a command gets the token-replaced parameter
 * text, and the page runs its own detail, browse and privacy-dialog commands through the window
 * and services.
 */
#include "framework/presentation/tav_message_page.h"

#include <gtest/gtest.h>

#include "tests/presentation/page_fakes.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

using testing::FakeCallback;
using testing::FakeHostWindow;
using testing::FakeResources;
using testing::FakeServices;
using Calls = std::vector<std::string>;

class MessagePageTest : public testing::TempRootTest {
 protected:
  // The page is named "Center", reports m1 as its current message, and <License> is replaced by
  // LIC.
  MessagePageTest() {
    window_.script_answers[L"GetCurrentMsgID"] = L"m1";
    services_.tokens[L"<License>"] = L"LIC";
  }
  FakeHostWindow window_;
  FakeServices services_;
  FakeResources resources_;
  // Declared after the fakes it refers to, so that, with members built in declaration order, they
  // exist before the page.
  CTAVMessagePage page_{window_, services_, &resources_, L"Center"};
};

TEST_F(MessagePageTest, WrapsEveryCommand) {
  // The calls come in a fixed order: rotation off, current id asked, the command (EndDialog 1 for
  // Continue), ActionCompleted, rotation on.
  page_.OnBeforeNavigate(L"tavcmd://Continue");
  EXPECT_EQ(window_.calls, (Calls{"Script setMsgRotation(false)", "Script GetCurrentMsgID()",
                                  "EndDialog 1", "Script ActionCompleted()",
                                  "Script setMsgRotation(true)"}));
  EXPECT_EQ(services_.calls, Calls{"Event m1 Center Click"});
}

// Each command records a click of the message the page shows at that moment,
// under the page's name, unless it says not to.
TEST_F(MessagePageTest, ClickTracking) {
  struct Case {
    const char* name;
    const wchar_t* url;
    std::optional<WStringEx> current_id;
    bool has_core;
    Calls events;
  };
  // "no" and "FALSE" suppress the event while "yes" does not; no script answer, an empty id or no
  // product core all leave the event out.
  const Case kCases[] = {
      {"tracked", L"tavcmd://StoreParam?a=1", L"m1", true, {"Event m1 Center Click"}},
      {"the message shown now", L"tavcmd://StoreParam?a=1", L"m2", true, {"Event m2 Center Click"}},
      {"addtrack yes", L"tavcmd://StoreParam?addtrack=yes", L"m3", true, {"Event m3 Center Click"}},
      {"addtrack no", L"tavcmd://StoreParam?addtrack=no", L"m1", true, {}},
      {"addtrack FALSE", L"tavcmd://StoreParam?addtrack=FALSE", L"m1", true, {}},
      {"no current message", L"tavcmd://StoreParam?a=1", std::nullopt, true, {}},
      {"empty id", L"tavcmd://StoreParam?a=1", L"", true, {}},
      {"no product", L"tavcmd://StoreParam?a=1", L"m1", false, {}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    services_.calls.clear();
    services_.has_core = row.has_core;
    // Erased first, so a row without an id does not inherit the previous row's answer.
    window_.script_answers.erase(L"GetCurrentMsgID");
    if (row.current_id) window_.script_answers[L"GetCurrentMsgID"] = *row.current_id;
    page_.OnBeforeNavigate(row.url);
    EXPECT_EQ(services_.calls, row.events);
  }
  // Another page's clicks carry its own name.
  services_.calls.clear();
  services_.has_core = true;
  window_.script_answers[L"GetCurrentMsgID"] = L"m4";
  // A second page over the same window and services differs only in its name.
  CTAVMessagePage push(window_, services_, &resources_, L"Push");
  push.OnBeforeNavigate(L"tavcmd://StoreParam?a=1");
  EXPECT_EQ(services_.calls, Calls{"Event m4 Push Click"});
}

TEST_F(MessagePageTest, HostSeesReplacedParameterText) {
  FakeCallback callback;
  callback.takes = true;
  page_.SetHostCommandCallback(&callback);
  page_.OnBeforeNavigate(L"tavcmd://opendoc?doc=<License>.pdf");
  // The name stays as written, the parameter text has its tokens replaced, the extra text is empty
  // and 42 is the fake window's handle.
  EXPECT_EQ(callback.calls, Calls{"opendoc doc=LIC.pdf [] 42"});
  // Taken by the host: no ActionCompleted, but the rotation goes on.
  EXPECT_EQ(window_.calls, (Calls{"Script setMsgRotation(false)", "Script GetCurrentMsgID()",
                                  "Script setMsgRotation(true)"}));
}

TEST_F(MessagePageTest, OwnCommands) {
  window_.script_answers[L"GetCurrentMsgDetailURL"] = L"http://h/detail?id=m1";
  // The detail URL comes from the page script and opens in a browser window of 0x0.
  page_.OnBeforeNavigate(L"tavcmd://ShowMsgDetail");
  EXPECT_EQ(window_.Calls("Browser"), Calls{"Browser http://h/detail?id=m1 0x0"});

  // Tokens are replaced in the URL before the window opens.
  page_.OnBeforeNavigate(L"tavcmd://Browse?url=http://h/<License>");
  EXPECT_EQ(window_.Calls("Browser").back(), "Browser http://h/LIC 0x0");

  page_.OnBeforeNavigate(L"tavcmd://LaunchMsgPrivacyDialog");
  EXPECT_EQ(services_.calls.back(), "PreferenceDialog");
  // The privacy dialog goes through the services, and the page's last result is 0 afterwards.
  EXPECT_EQ(page_.GetLastResult(), 0);

  // A page that has no detail URL to give: nothing opens, the command counts as handled.
  window_.script_answers.erase(L"GetCurrentMsgDetailURL");
  window_.calls.clear();
  page_.OnBeforeNavigate(L"tavcmd://ShowMsgDetail");
  EXPECT_TRUE(window_.Calls("Browser").empty());
  EXPECT_EQ(window_.Calls("Script ActionCompleted").size(), 1u);
}

}  // namespace
}  // namespace MRTTAV
