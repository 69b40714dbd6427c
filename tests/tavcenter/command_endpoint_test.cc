#include "tools/tavcenter/command_endpoint.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "tav/platform/mutex.h"
#include "tav/platform/text.h"
#include "tests/tavcenter/stub_page.h"

namespace MRTTAV::tavcenter {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// What the fake pages saw of their window while they ran commands.
struct Seen {
  std::vector<std::wstring> made_for;  // the message of each page object made
  std::vector<std::wstring> names;     // the name each page object was made with
  std::wstring url;
  std::wstring page_url;
  std::wstring document;
  std::optional<WStringEx> current_id;
  std::optional<WStringEx> detail_url;
  std::optional<WStringEx> unanswered;
  int question = 0;
  int opened = 0;
  int released = 0;
  int commands = 0;  // of the last page object
};

// A page that asks its window everything a message page may ask of it, a question
// in the middle.
class AskingPage final : public StubPage {
 public:
  AskingPage(ITAVHostWindow& window, Seen* seen) : window_(window), seen_(seen) {}
  bool OnBeforeNavigate(const WStringEx& url) override {
    seen_->commands = ++commands_;
    seen_->url = url;
    seen_->document = window_.GetDocumentUrl();
    seen_->current_id = window_.CallScript(L"GetCurrentMsgID");
    seen_->detail_url = window_.CallScript(L"GetCurrentMsgDetailURL");
    // Sent along by the page, but no answer a command asks for.
    seen_->unanswered = window_.CallScript(L"Other");
    window_.CallScript(L"setMsgRotation", ScriptValue(false));
    seen_->question =
        window_.ShowMessageBox(L"Cancel?", L"Title", kMbYesNo | kMbIconQuestion | kMbDefButton2);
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
  WStringEx GetPageUrl() const override { return seen_->page_url; }
  void SetPageUrl(const WStringEx& url) override { seen_->page_url = url; }
  void Release() override {
    ++seen_->released;
    delete this;
  }

 private:
  ITAVHostWindow& window_;
  Seen* seen_;
  int commands_ = 0;
};

// Holds a command until the test opens it.
class Gate {
 public:
  void Open() EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    open_ = true;
    changed_.SignalAll();
  }
  void Pass() EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    while (!open_) changed_.Wait(mutex_);
  }

 private:
  platform::Mutex mutex_;
  platform::CondVar changed_;
  bool open_ GUARDED_BY(mutex_) = false;
};

// A page whose command runs until its gate opens.
class HeldPage final : public StubPage {
 public:
  HeldPage(ITAVHostWindow& window, Gate* gate) : window_(window), gate_(gate) {}
  bool OnBeforeNavigate(const WStringEx&) override {
    gate_->Pass();
    window_.Hide();
    return false;
  }

 private:
  ITAVHostWindow& window_;
  Gate* gate_;
};

// The page of a window a command opened: it ends its window with `code`.
class EndingPage final : public StubPage {
 public:
  EndingPage(ITAVHostWindow& window, int code) : window_(window), code_(code) {}
  bool OnBeforeNavigate(const WStringEx&) override {
    window_.EndDialog(code_);
    return false;
  }

 private:
  ITAVHostWindow& window_;
  int code_;
};

// The message a page names to get an EndingPage ending with that code.
constexpr char kContinues[] = "continues";
constexpr char kCancels[] = "cancels";

json Command(const std::string& window, const std::string& message = "m1") {
  return {{"window", window},
          {"url", "TAVCMD://ShowMsgDetail"},
          {"page", "http://127.0.0.1:1/s/ui/MsgCenter.htm"},
          {"answers",
           {{"GetCurrentMsgID", message},
            {"GetCurrentMsgDetailURL", "http://127.0.0.1/d"},
            {"Other", "sent anyway"}}}};
}

json Answer(const std::string& window, uint64_t step, std::optional<int> answer) {
  json sent = {{"window", window}, {"step", step}};
  if (answer) sent["answer"] = *answer;
  return sent;
}

// The actions the AskingPage's command leaves after its question.
const json kAfterTheQuestion = json::array({
    {{"do", "frame"}, {"frame", "main"}, {"url", "step.htm"}, {"parameter", "m1"}},
    {{"do", "click"}, {"name", "tavbtncancel"}},
    {{"do", "call"}, {"name", "setResult"}, {"argument", 7}},
    {{"do", "hide"}},
    {{"do", "show"}},
    {{"do", "end"}, {"code", kEndDialogCancel}},
});

class CommandEndpointTest : public ::testing::Test {
 protected:
  ~CommandEndpointTest() override { endpoint_.DropAll(); }

  ITAVPage* MakePage(ITAVHostWindow& window, const WStringEx& message_id,
                     const WStringEx& page_name) {
    if (no_page_) return nullptr;
    seen_.names.push_back(page_name);
    if (message_id.ToUtf8() == kContinues) return new EndingPage(window, kEndDialogOk);
    if (message_id.ToUtf8() == kCancels) return new EndingPage(window, kEndDialogCancel);
    seen_.made_for.push_back(message_id);
    if (held_) return new HeldPage(window, &gate_);
    return new AskingPage(window, &seen_);
  }

  // The endpoint's reply to `request`; null when it refused it.
  json Post(const json& request) {
    std::string answer;
    if (!endpoint_.Call(request.dump(), &answer)) {
      refusal_ = answer;
      return json();
    }
    return json::parse(answer);
  }

  Seen seen_;
  bool no_page_ = false;
  bool held_ = false;
  Gate gate_;
  std::string refusal_;
  AskTimes times_{milliseconds(30000), milliseconds(30000)};
  CommandEndpoint endpoint_{[this](ITAVHostWindow& window, const WStringEx& message_id,
                                   const WStringEx& page_name) {
                              return MakePage(window, message_id, page_name);
                            },
                            times_};
};

TEST_F(CommandEndpointTest, StopsAtAQuestionAndGoesOnWithThePersonsAnswer) {
  const json asked = Post(Command("w1"));
  ASSERT_TRUE(asked.is_object()) << refusal_;
  EXPECT_EQ(seen_.made_for, std::vector<std::wstring>({L"m1"}));
  EXPECT_EQ(seen_.url, L"TAVCMD://ShowMsgDetail");
  EXPECT_EQ(seen_.page_url, L"http://127.0.0.1:1/s/ui/MsgCenter.htm");
  EXPECT_EQ(seen_.document, L"http://127.0.0.1:1/s/ui/MsgCenter.htm");
  EXPECT_EQ(seen_.current_id, WStringEx(L"m1"));
  EXPECT_EQ(seen_.detail_url, WStringEx(L"http://127.0.0.1/d"));
  EXPECT_EQ(seen_.unanswered, std::nullopt);
  ASSERT_TRUE(asked.contains("step")) << asked;
  const uint64_t step = asked["step"].get<uint64_t>();
  EXPECT_EQ(asked["ask"], json({{"text", "Cancel?"},
                                {"caption", "Title"},
                                {"buttons", "yesno"},
                                {"default", kIdNo}}));
  EXPECT_EQ(asked["actions"], json::array({
                                  {{"do", "call"}, {"name", "Other"}},
                                  {{"do", "call"}, {"name", "setMsgRotation"}, {"argument", false}},
                              }));

  // Not the question's step, and no answer a question takes: refused, still asking.
  EXPECT_TRUE(Post(Answer("w1", step + 1, kIdYes)).is_null());
  EXPECT_TRUE(Post(Answer("w1", step, 1)).is_null());
  EXPECT_NE(refusal_.find("6 (yes) or 7 (no)"), std::string::npos) << refusal_;
  EXPECT_TRUE(Post(Answer("w2", step, kIdYes)).is_null());

  // The command opens a window and waits for it.
  const json waiting = Post(Answer("w1", step, kIdYes));
  ASSERT_TRUE(waiting.contains("wait")) << waiting << refusal_;
  const std::string opened = waiting["wait"];
  EXPECT_EQ(waiting["actions"],
            json::array({{{"do", "message"}, {"text", "Cannot connect"}, {"caption", "Title"}},
                         {{"do", "open"},
                          {"url", "http://127.0.0.1/detail"},
                          {"width", 300},
                          {"height", 200},
                          {"window", opened}}}));
  ASSERT_TRUE(Post(Command(opened, kContinues)).contains("handled")) << refusal_;
  const json ended = Post(Answer("w1", waiting["step"].get<uint64_t>(), std::nullopt));
  EXPECT_EQ(ended, json({{"handled", true}, {"actions", kAfterTheQuestion}}));
  EXPECT_EQ(seen_.question, kIdYes);
  EXPECT_EQ(seen_.opened, 0);
  // The step of an ended command is answered no more.
  EXPECT_TRUE(Post(Answer("w1", step, kIdYes)).is_null());
}

// Whatever becomes of the question, the handler gets an answer and the command ends.
TEST_F(CommandEndpointTest, AQuestionNobodyAnswersYesIsAnsweredNo) {
  const struct {
    const char* name;
    json (*then)(uint64_t step);  // what the page sends after the question
  } cases[] = {
      {"the person says no", [](uint64_t step) { return Answer("w1", step, kIdNo); }},
      {"the page goes away",
       [](uint64_t) { return json{{"window", "w1"}, {"abandon", true}}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen_.question = 0;
    const json asked = Post(Command("w1"));
    ASSERT_TRUE(asked.contains("ask")) << asked << refusal_;
    const uint64_t step = asked["step"].get<uint64_t>();
    json ended = Post(c.then(step));
    ASSERT_TRUE(ended.is_object()) << refusal_;
    // An abandoning page gets no reply of the command: asked after, its end.
    if (!ended.contains("handled") && !ended.contains("wait")) {
      ended = Post(Answer("w1", step, std::nullopt));
    }
    // The person who said no closes the window the command opens next.
    if (ended.contains("wait")) {
      Post({{"window", ended["wait"]}, {"abandon", true}});
      ended = Post(Answer("w1", ended["step"].get<uint64_t>(), std::nullopt));
    }
    ASSERT_TRUE(ended.is_object()) << refusal_;
    EXPECT_EQ(ended["handled"], true);
    EXPECT_EQ(seen_.question, kIdNo);
  }
}

// A window the command opened ends the command's wait with its result: 0 when
// its page continued, its page's code when it ended otherwise, 2 when it went
// away, when the command's own page went away, and when nobody ended it in time.
TEST_F(CommandEndpointTest, AnOpenedWindowsEndIsTheResultOfTheCommandThatOpenedIt) {
  const struct {
    const char* name;
    bool in_opened;       // sent by the opened window's page, else by the command's
    const char* command;  // the message of its command; null: the page goes away
    int result;
  } cases[] = {
      {"its page continues", true, kContinues, 0},
      {"its page cancels", true, kCancels, kEndDialogCancel},
      {"its tab closes", true, nullptr, kEndDialogCancel},
      {"the page that opened it goes away", false, nullptr, kEndDialogCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen_.opened = -1;
    const json asked = Post(Command("w1"));
    ASSERT_TRUE(asked.contains("ask")) << asked << refusal_;
    const json waiting = Post(Answer("w1", asked["step"].get<uint64_t>(), kIdYes));
    ASSERT_TRUE(waiting.contains("wait")) << waiting << refusal_;
    const std::string opened = waiting["wait"];
    EXPECT_EQ(opened.rfind("Browse-", 0), 0u) << opened;
    // The command goes on only once the window has ended.
    EXPECT_EQ(seen_.opened, -1);
    const std::string sender = c.in_opened ? opened : "w1";
    EXPECT_TRUE(Post(c.command != nullptr ? Command(sender, c.command)
                                          : json{{"window", sender}, {"abandon", true}})
                    .is_object())
        << refusal_;
    const json ended = Post(Answer("w1", waiting["step"].get<uint64_t>(), std::nullopt));
    EXPECT_EQ(ended["handled"], true) << ended << refusal_;
    EXPECT_EQ(seen_.opened, c.result);
  }

  CommandEndpoint quick([this](ITAVHostWindow& window,
                               const WStringEx& id,
                               const WStringEx& name) { return MakePage(window, id, name); },
                        AskTimes{milliseconds(20), milliseconds(30000), milliseconds(50)});
  // A page of ours opened so is told its window's name.
  quick.SetAddresses([](const std::string& address) { return "file:///served" + address; },
                     nullptr);
  std::string answer;
  ASSERT_TRUE(quick.Call(Command("w1").dump(), &answer)) << answer;
  const uint64_t step = json::parse(answer)["step"].get<uint64_t>();
  ASSERT_TRUE(quick.Call(Answer("w1", step, kIdYes).dump(), &answer)) << answer;
  json reply = json::parse(answer);
  ASSERT_TRUE(reply.contains("wait")) << answer;
  EXPECT_EQ(reply["actions"][1]["url"],
            "http://127.0.0.1/detail?tavwnd=" + reply["wait"].get<std::string>());
  // Asked again until the window's time is up.
  while (reply.contains("wait")) {
    ASSERT_TRUE(quick.Call(Answer("w1", reply["step"], std::nullopt).dump(), &answer)) << answer;
    reply = json::parse(answer);
  }
  EXPECT_EQ(reply["handled"], true) << answer;
  EXPECT_EQ(seen_.opened, kEndDialogCancel);
}

TEST_F(CommandEndpointTest, AQuestionWaitsForThePersonOnlyAWhile) {
  CommandEndpoint quick([this](ITAVHostWindow& window,
                               const WStringEx& id,
                               const WStringEx& name) { return MakePage(window, id, name); },
                        AskTimes{milliseconds(30000), milliseconds(20)});
  std::string answer;
  ASSERT_TRUE(quick.Call(Command("w1").dump(), &answer)) << answer;
  const uint64_t step = json::parse(answer)["step"].get<uint64_t>();
  // Asked again without an answer, the request waits until the question gave up.
  ASSERT_TRUE(quick.Call(Answer("w1", step, std::nullopt).dump(), &answer)) << answer;
  EXPECT_EQ(json::parse(answer)["handled"], true) << answer;
  EXPECT_EQ(seen_.question, kIdNo);
  // Too late now.
  EXPECT_FALSE(quick.Call(Answer("w1", step, kIdYes).dump(), &answer));
}

TEST_F(CommandEndpointTest, ARequestWaitsForALongCommandOnlyAWhile) {
  held_ = true;
  CommandEndpoint quick([this](ITAVHostWindow& window,
                               const WStringEx& id,
                               const WStringEx& name) { return MakePage(window, id, name); },
                        AskTimes{milliseconds(20), milliseconds(30000)});
  std::string answer;
  ASSERT_TRUE(quick.Call(Command("w1").dump(), &answer)) << answer;
  const json running = json::parse(answer);
  EXPECT_EQ(running["running"], true) << answer;
  gate_.Open();
  // Each request waits only the short while, so a loaded machine may need a few
  // to see the command end; a command that never ends fails the bound.
  json reply = running;
  for (int request = 0; request < 500 && reply.value("running", false); ++request) {
    ASSERT_TRUE(quick.Call(Answer("w1", reply["step"].get<uint64_t>(), std::nullopt).dump(),
                           &answer))
        << answer;
    reply = json::parse(answer);
  }
  EXPECT_EQ(reply, json({{"handled", true}, {"actions", {{{"do", "hide"}}}}}));
}

// A window keeps its page object from one command to the next while its page
// shows the same message, so that what a command stored stays for the next.
TEST_F(CommandEndpointTest, EachWindowKeepsAPageObjectForTheMessageItsPageShows) {
  const auto run = [this](const std::string& window, const std::string& message) {
    const json asked = Post(Command(window, message));
    ASSERT_TRUE(asked.contains("step")) << asked << refusal_;
    ASSERT_TRUE(Post(Answer(window, asked["step"].get<uint64_t>(), kIdNo)).is_object());
  };
  run("w1", "m1");
  run("w1", "m1");
  EXPECT_EQ(seen_.commands, 2);
  EXPECT_EQ(seen_.released, 0);
  run("w1", "m2");
  EXPECT_EQ(seen_.commands, 1);
  EXPECT_EQ(seen_.released, 1);
  run("w2", "m1");
  EXPECT_EQ(seen_.made_for, std::vector<std::wstring>({L"m1", L"m2", L"m1"}));
  endpoint_.DropAll();
  EXPECT_EQ(seen_.released, 3);
}

// A window tavcenter named for a page it opened makes its page objects with the
// name it was given; any other window's are the centre's.
TEST_F(CommandEndpointTest, AWindowNamedForAPageMakesItsPageObjectsAsThatPagesWindow) {
  const std::string push = endpoint_.AddWindow("Push", L"Push");
  EXPECT_EQ(push.rfind("Push-", 0), 0u) << push;
  EXPECT_NE(endpoint_.AddWindow("Push", L"Push"), push);
  for (const std::string& window : {push, std::string("w1")}) {
    const json asked = Post(Command(window));
    ASSERT_TRUE(asked.contains("ask")) << asked << refusal_;
    ASSERT_TRUE(Post(Answer(window, asked["step"].get<uint64_t>(), kIdNo)).is_object());
  }
  EXPECT_EQ(seen_.names, std::vector<std::wstring>({L"Push", kCenterPageName}));
  endpoint_.DropAll();
  EXPECT_EQ(endpoint_.AddWindow("Push", L"Push"), "");
}

TEST_F(CommandEndpointTest, StoppingEndsAnOpenQuestionAndReleasesThePages) {
  const json asked = Post(Command("w1"));
  ASSERT_TRUE(asked.contains("ask")) << asked << refusal_;
  endpoint_.DropAll();
  EXPECT_EQ(seen_.question, kIdNo);
  EXPECT_EQ(seen_.released, 1);
  EXPECT_TRUE(Post(Command("w1")).is_null());
  EXPECT_NE(refusal_.find("stopping"), std::string::npos) << refusal_;
}

// A page reloaded with its question open sends a new command: the old one is
// answered No and ends first.
TEST_F(CommandEndpointTest, ANewCommandEndsTheWindowsUnansweredOne) {
  const json first = Post(Command("w1"));
  ASSERT_TRUE(first.contains("ask")) << first << refusal_;
  const json second = Post(Command("w1"));
  ASSERT_TRUE(second.contains("ask")) << second << refusal_;
  EXPECT_EQ(seen_.question, kIdNo);
  EXPECT_EQ(seen_.commands, 2);
  EXPECT_TRUE(Post(Answer("w1", first["step"].get<uint64_t>(), kIdYes)).is_null());
  EXPECT_TRUE(Post(Answer("w1", second["step"].get<uint64_t>(), kIdYes)).is_object())
      << refusal_;
  EXPECT_EQ(seen_.question, kIdYes);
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
      {"step no number", R"({"window": "w1", "step": "1"})"},
      {"step negative", R"({"window": "w1", "step": -1})"},
      {"answer no number", R"({"window": "w1", "step": 1, "answer": "yes"})"},
      {"step of no window", R"({"window": "w9", "step": 1, "answer": 6})"},
      {"abandon no flag", R"({"window": "w1", "abandon": "yes"})"},
  };
  for (const auto& c : cases) {
    std::string answer;
    EXPECT_FALSE(endpoint_.Call(c.body, &answer)) << c.name;
    EXPECT_FALSE(answer.empty()) << c.name;
  }
  EXPECT_TRUE(seen_.made_for.empty());

  no_page_ = true;
  std::string answer;
  EXPECT_FALSE(endpoint_.Call(R"({"window": "w1", "url": "tavcmd://Next"})", &answer));
  EXPECT_NE(answer.find("no page"), std::string::npos) << answer;
}

}  // namespace
}  // namespace MRTTAV::tavcenter
