#include "tools/tavcenter/command_endpoint.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tav/platform/text.h"

namespace MRTTAV::tavcenter {
namespace {

using nlohmann::json;

// What the fake page saw of its window while it ran one command.
struct Seen {
  std::wstring message_id;
  std::wstring url;
  std::wstring page_url;
  std::wstring document;
  std::optional<WStringEx> current_id;
  std::optional<WStringEx> detail_url;
  std::optional<WStringEx> unanswered;
  int question = 0;
  int opened = 0;
  int released = 0;
};

// A page that asks its window everything a message page may ask of it.
class AskingPage final : public ITAVPage {
 public:
  AskingPage(ITAVHostWindow& window, Seen* seen) : window_(window), seen_(seen) {}
  bool OnBeforeNavigate(const WStringEx& url) override {
    seen_->url = url;
    seen_->document = window_.GetDocumentUrl();
    seen_->current_id = window_.CallScript(L"GetCurrentMsgID");
    seen_->detail_url = window_.CallScript(L"GetCurrentMsgDetailURL");
    // Sent along by the page, but no answer a command asks for.
    seen_->unanswered = window_.CallScript(L"Other");
    window_.CallScript(L"setMsgRotation", ScriptValue(false));
    seen_->question = window_.ShowMessageBox(L"Cancel?", L"Title", kMbYesNo | kMbIconQuestion);
    window_.ShowMessageBox(L"Cannot connect", L"Title", kMbOk);
    seen_->opened = window_.OpenBrowserWindow(L"http://127.0.0.1/detail", 300, 200);
    window_.LoadFrame(L"main", L"step.htm", L"m1");
    window_.ClickElement(L"tavbtncancel");
    window_.CallScript(L"setResult", ScriptValue(int32_t{7}));
    window_.Hide();
    window_.Show();
    window_.EndDialog(kEndDialogCancel);
    return false;
  }
  void OnCloseBox() override {}
  void OnTimer(int) override {}
  void SetHostCommandCallback(ITAVHostCommandCallback*) override {}
  WStringEx GetPageUrl() const override { return seen_->page_url; }
  void SetPageUrl(const WStringEx& url) override { seen_->page_url = url; }
  void Release() override {
    ++seen_->released;
    delete this;
  }

 private:
  ITAVHostWindow& window_;
  Seen* seen_;
};

class CommandEndpointTest : public ::testing::Test {
 protected:
  ITAVPage* MakePage(ITAVHostWindow& window, const WStringEx& message_id) {
    if (no_page_) return nullptr;
    seen_.message_id = message_id;
    return new AskingPage(window, &seen_);
  }

  CommandEndpoint endpoint_{[this](ITAVHostWindow& window, const WStringEx& message_id) {
    return MakePage(window, message_id);
  }};
  Seen seen_;
  bool no_page_ = false;
};

TEST_F(CommandEndpointTest, RunsTheCommandWithThePagesAnswersAndRepliesWhatItAsked) {
  const json request = {{"window", "w1"},
                        {"url", "TAVCMD://ShowMsgDetail"},
                        {"page", "http://127.0.0.1:1/s/ui/MsgCenter.htm"},
                        {"answers",
                         {{"GetCurrentMsgID", "m1"},
                          {"GetCurrentMsgDetailURL", "http://127.0.0.1/d"},
                          {"Other", "sent anyway"}}}};
  std::string answer;
  ASSERT_TRUE(endpoint_.Call(request.dump(), &answer)) << answer;
  EXPECT_EQ(seen_.message_id, L"m1");
  EXPECT_EQ(seen_.url, L"TAVCMD://ShowMsgDetail");
  EXPECT_EQ(seen_.page_url, L"http://127.0.0.1:1/s/ui/MsgCenter.htm");
  EXPECT_EQ(seen_.document, L"http://127.0.0.1:1/s/ui/MsgCenter.htm");
  EXPECT_EQ(seen_.current_id, WStringEx(L"m1"));
  EXPECT_EQ(seen_.detail_url, WStringEx(L"http://127.0.0.1/d"));
  EXPECT_EQ(seen_.unanswered, std::nullopt);
  EXPECT_EQ(seen_.question, kIdNo);
  EXPECT_EQ(seen_.opened, -1);
  EXPECT_EQ(seen_.released, 1);
  const json expected = {
      {"handled", true},
      {"actions",
       json::array({
           {{"do", "call"}, {"name", "Other"}},
           {{"do", "call"}, {"name", "setMsgRotation"}, {"argument", false}},
           {{"do", "message"}, {"text", "Cannot connect"}, {"caption", "Title"}},
           {{"do", "open"}, {"url", "http://127.0.0.1/detail"}, {"width", 300}, {"height", 200}},
           {{"do", "frame"}, {"frame", "main"}, {"url", "step.htm"}, {"parameter", "m1"}},
           {{"do", "click"}, {"name", "tavbtncancel"}},
           {{"do", "call"}, {"name", "setResult"}, {"argument", 7}},
           {{"do", "hide"}},
           {{"do", "show"}},
           {{"do", "end"}, {"code", kEndDialogCancel}},
       })}};
  EXPECT_EQ(json::parse(answer), expected);
}

TEST_F(CommandEndpointTest, RefusesWhatIsNoCommandOfAWindow) {
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"no JSON", "tavcmd://Next"},
      {"no object", R"(["tavcmd://Next"])"},
      {"no window", R"({"url": "tavcmd://Next"})"},
      {"empty window", R"({"window": "", "url": "tavcmd://Next"})"},
      {"window too long", json{{"window", std::string(65, 'w')}, {"url", "tavcmd://Next"}}.dump()},
      {"no url", R"({"window": "w1"})"},
      {"url no string", R"({"window": "w1", "url": 1})"},
      {"another scheme", R"({"window": "w1", "url": "http://127.0.0.1/"})"},
      {"scheme later", R"({"window": "w1", "url": "x-tavcmd://Next"})"},
  };
  for (const auto& c : cases) {
    std::string answer;
    EXPECT_FALSE(endpoint_.Call(c.body, &answer)) << c.name;
    EXPECT_FALSE(answer.empty()) << c.name;
  }
  EXPECT_EQ(seen_.released, 0);

  no_page_ = true;
  std::string answer;
  EXPECT_FALSE(endpoint_.Call(R"({"window": "w1", "url": "tavcmd://Next"})", &answer));
  EXPECT_NE(answer.find("no page"), std::string::npos) << answer;
}

}  // namespace
}  // namespace MRTTAV::tavcenter
