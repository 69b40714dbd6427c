/*
 * Tests BridgeEndpoint, which turns JSON calls from a page into bridge invocations. Each test
 * builds an endpoint with two functions: a factory that records the window names it is asked for
 * and returns a RecordingBridge, and a path converter that adds the prefix "url:". Each bridge
 * appends the dispatch id and converted arguments to seen_, so a test can compare what the bridge
 * received with the JSON sent and answered. The cases cover argument and result conversion,
 * objects handed back, close actions, the limits on windows and on kept object bytes, and refused
 * calls.
 */
#include "tools/tavcenter/bridge_endpoint.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <vector>

#include "tav/platform/text.h"

namespace MRTTAV::tavcenter {
namespace {

using nlohmann::json;

// A bridge that keeps what it was called with and answers what it is told.
class RecordingBridge : public IScriptBridge {
 public:
  // One invocation as the bridge received it, after the endpoint converted the JSON arguments.
  struct Seen {
    int32_t dispatch_id;
    std::vector<BridgeValue> arguments;
  };
  RecordingBridge(std::vector<Seen>* seen, BridgeValue answer, IScriptBridgeHost* host)
      : seen_(seen), answer_(answer), host_(host) {}
  std::optional<BridgeValue> Invoke(int32_t dispatch_id,
                                    const std::vector<BridgeValue>& arguments) override {
    seen_->push_back({dispatch_id, arguments});
    // As the framework's bridge does: the page asks its window to close.
    if (dispatch_id == GetScriptDispatchId(L"CloseWindow")) host_->CloseWindow(L"bye");
    return answer_;
  }
  std::optional<BridgeValue> Invoke(const WStringEx& name,
                                    const std::vector<BridgeValue>& arguments) override {
    // Calls by name go through the same recording path as calls by dispatch id.
    return Invoke(GetScriptDispatchId(name), arguments);
  }

 private:
  std::vector<Seen>* seen_;
  BridgeValue answer_;
  IScriptBridgeHost* host_;
};

class BridgeEndpointTest : public ::testing::Test {
 protected:
  BridgeEndpoint Endpoint(BridgeValue answer, size_t max_object_bytes = kMaxObjectBytes) {
    // The factory runs once for each window that has no bridge, and made_ records every run so
    // that tests can count the bridges created.
    return BridgeEndpoint(
        [this, answer](const std::string& window,
                       IScriptBridgeHost* host) -> std::unique_ptr<IScriptBridge> {
          made_.push_back(window);
          // The window named "closed" gets no bridge, which the endpoint must report as no such
          // window.
          if (window == "closed") return nullptr;
          return std::make_unique<RecordingBridge>(&seen_, answer, host);
        },
        [](const std::wstring& path) { return "url:" + platform::WideToUtf8(path); },
        max_object_bytes);
  }

  static json Call(BridgeEndpoint& endpoint, const json& request) {
    std::string answer;
    // On a refused call, answer holds the reason, which the failure message prints.
    EXPECT_TRUE(endpoint.Call(request.dump(), &answer)) << answer;
    // Parsing without exceptions yields a discarded value instead of throwing when the answer is
    // not JSON.
    return json::parse(answer, nullptr, false);
  }

  std::vector<RecordingBridge::Seen> seen_;
  std::vector<std::string> made_;
};

TEST_F(BridgeEndpointTest, ConvertsScriptValuesToTheMethodsTypes) {
  BridgeEndpoint endpoint = Endpoint(std::monostate());
  struct Case {
    const char* method;
    json arguments;
    std::vector<BridgeValue> expected;
  } cases[] = {
      {"GetMessage", {"m1"}, {WStringEx(L"m1")}},
      {"getmessage", {12}, {WStringEx(L"12")}},  // names without case; a number as text
      {"HasMessageBeenTracked", {"m1", "src", "click"},
       {WStringEx(L"m1"), WStringEx(L"src"), WStringEx(L"click")}},
      {"GetRCMessages", {1}, {true}},
      {"GetRCMessages", {0}, {false}},
      {"GetRCMessages", {true}, {true}},
      {"GetRCMessages", {"yes"}, {WStringEx(L"yes")}},  // left to the bridge to refuse
      {"GetMessageIDList", json::array(), {}},
      {"OnMsgDisplayed", {nullptr}, {std::monostate()}},
      {"OnMsgDisplayed", {{{"object", 99}}}, {std::monostate()}},  // never handed out
      {"GetMessage", {"\xc3\xa9t\xc3\xa9"}, {WStringEx(L"\u00e9t\u00e9")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    seen_.clear();
    // Every case uses the same window, so the endpoint keeps one bridge and made_ ends with a
    // single entry.
    Call(endpoint, {{"window", "w1"}, {"method", c.method}, {"arguments", c.arguments}});
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].dispatch_id, GetScriptDispatchId(platform::Utf8ToWide(c.method)));
    EXPECT_EQ(seen_[0].arguments, c.expected);
  }
  EXPECT_EQ(made_, std::vector<std::string>{"w1"}) << "one bridge per window";
}

TEST_F(BridgeEndpointTest, AnswersEachResultTypeAndTakesObjectsBack) {
  auto document = std::make_shared<platform::xml::Document>();
  ASSERT_TRUE(document->LoadXml(L"<message id=\"m1\"/>").ok());
  struct Case {
    BridgeValue answer;
    json expected;
  } cases[] = {
      {WStringEx(L"a;b"), "a;b"},
      {int32_t{-1}, -1},
      {true, true},
      {std::monostate(), nullptr},
      {ScriptObject(), nullptr},
  };
  for (const Case& c : cases) {
    // A new endpoint is built for each case, because the answer is fixed when the bridge is made.
    BridgeEndpoint endpoint = Endpoint(c.answer);
    EXPECT_EQ(Call(endpoint, {{"window", "w"}, {"method", "GetMessageIDList"}})["value"],
              c.expected);
  }
  BridgeEndpoint paths = Endpoint(WStringEx(L"/cache/m1/body.html"));
  EXPECT_EQ(Call(paths, {{"window", "w"}, {"method", "QualifyRelativePath"},
                         {"arguments", {"m1/body.html"}}})["value"],
            "url:/cache/m1/body.html")
      << "a file's path is answered as its address";
  EXPECT_EQ(Call(paths, {{"window", "w"}, {"method", "GetMessageLocalPath"},
                         {"arguments", {"m1"}}})["value"],
            "/cache/m1/body.html")
      << "other texts stay as they are";
  BridgeEndpoint endpoint = Endpoint(ScriptObject(document));
  const json object = Call(endpoint, {{"window", "w"}, {"method", "GetMessage"},
                                      {"arguments", {"m1"}}})["value"];
  ASSERT_TRUE(object.is_object()) << object;
  EXPECT_NE(object["xml"].get<std::string>().find("<message id=\"m1\"/>"), std::string::npos);
  seen_.clear();
  // The object id from the earlier answer is sent back as {"object": id}, and the bridge must
  // receive the same document pointer.
  Call(endpoint, {{"window", "w"}, {"method", "OnMsgDisplayed"},
                  {"arguments", {{{"object", object["object"]}}}}});
  ASSERT_EQ(seen_.size(), 1u);
  ASSERT_EQ(seen_[0].arguments.size(), 1u);
  const ScriptObject* back = std::get_if<ScriptObject>(&seen_[0].arguments[0]);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->get(), document.get()) << "the very object handed out";
  seen_.clear();
  // The same id sent from another window arrives as monostate, so kept objects belong to the
  // window they were handed to.
  Call(endpoint, {{"window", "other"}, {"method", "OnMsgDisplayed"},
                  {"arguments", {{{"object", object["object"]}}}}});
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].arguments, std::vector<BridgeValue>{std::monostate()})
      << "another window's object is not this window's";
}

// What the framework asks of the page's window during a call goes back with that
// call's answer only.
TEST_F(BridgeEndpointTest, TheWindowsCloseGoesBackToItsPageWithTheCall) {
  BridgeEndpoint endpoint = Endpoint(std::monostate());
  // CloseWindow adds an "end" action to this call's answer only; the next call in the same window
  // answers with the value alone.
  EXPECT_EQ(Call(endpoint, {{"window", "w1"}, {"method", "CloseWindow"}, {"arguments", {"x"}}}),
            json({{"value", nullptr}, {"actions", {{{"do", "end"}}}}}));
  EXPECT_EQ(Call(endpoint, {{"window", "w1"}, {"method", "GetMessageIDList"}}),
            json({{"value", nullptr}}));
}

TEST_F(BridgeEndpointTest, KeepsABoundedNumberOfWindows) {
  BridgeEndpoint endpoint = Endpoint(std::monostate());
  auto call = [&](const std::string& window) {
    Call(endpoint, {{"window", window}, {"method", "GetMessageIDList"}});
  };
  // Calling every window name once fills all kMaxWindows slots, with one bridge each.
  for (size_t i = 0; i < kMaxWindows; ++i) call("w" + std::to_string(i));
  call("w1");
  EXPECT_EQ(made_.size(), kMaxWindows) << "a window keeps its bridge";
  // One window past the limit drops an earlier window; the test expects the dropped one to be w0,
  // the first made.
  call("new");
  call("w1");
  EXPECT_EQ(made_.size(), kMaxWindows + 1) << "w0, made first, went; w1 stayed";
  // w0 needs a new bridge, which shows that its earlier bridge was dropped.
  call("w0");
  EXPECT_EQ(made_.size(), kMaxWindows + 2);
  EXPECT_EQ(made_.back(), "w0");
}

// A page may ask for large objects (a message with a long title) again and again:
// what is kept for the pages to hand back is bounded in bytes, over all windows,
// as well as in number.
TEST_F(BridgeEndpointTest, KeepsObjectsBoundedInBytesOverAllWindows) {
  constexpr size_t kTitle = 256 * 1024;
  constexpr size_t kBound = 4 * 1024 * 1024;
  auto document = std::make_shared<platform::xml::Document>();
  ASSERT_TRUE(document->LoadXml(L"<message id=\"m1\" title=\"" + std::wstring(kTitle, L'x') +
                                L"\"/>").ok());
  BridgeEndpoint endpoint = Endpoint(ScriptObject(document), kBound);
  // kBound / kTitle is 16, so 18 calls hand out more title bytes than the bound holds and push the
  // oldest objects out.
  const size_t calls = kBound / kTitle + 2;
  std::vector<json> handed;
  for (size_t i = 0; i < calls; ++i) {
    // Alternating windows gives each window 9 objects, about 2.25 MiB, which is under the bound on
    // its own, so only a bound over both windows can drop any.
    const char* window = i % 2 == 0 ? "w0" : "w1";
    handed.push_back(Call(endpoint, {{"window", window}, {"method", "GetMessage"},
                                     {"arguments", {"m1"}}})["value"]["object"]);
  }
  // Whether the window still has the object it was handed as the `index`th.
  const auto kept = [&](size_t index) {
    seen_.clear();
    Call(endpoint, {{"window", index % 2 == 0 ? "w0" : "w1"}, {"method", "OnMsgDisplayed"},
                    {"arguments", {{{"object", handed[index]}}}}});
    // A dropped object reaches the bridge as something other than a ScriptObject, as in the
    // other-window case above.
    return seen_.size() == 1 && seen_[0].arguments.size() == 1 &&
           std::holds_alternative<ScriptObject>(seen_[0].arguments[0]);
  };
  EXPECT_FALSE(kept(0)) << "the oldest object went, whichever window had it";
  EXPECT_FALSE(kept(1));
  EXPECT_TRUE(kept(calls - 2));
  EXPECT_TRUE(kept(calls - 1));
}

TEST_F(BridgeEndpointTest, RefusesWhatIsNoCall) {
  BridgeEndpoint endpoint = Endpoint(std::monostate());
  struct Case {
    std::string body;
    const char* why;
  } cases[] = {
      {"not json", "the call is no JSON object"},
      {"[1]", "the call is no JSON object"},
      {R"({"method":"GetMessageIDList"})", "the call names no window"},
      {R"({"window":"","method":"GetMessageIDList"})", "the call names no window"},
      {R"({"window":")" + std::string(65, 'w') + R"(","method":"GetMessageIDList"})",
       "the call names no window"},
      {R"({"window":"w"})", "the call names no method"},
      {R"({"window":"w","method":"Eval"})", "no such method: Eval"},
      {R"({"window":"w","method":"GetMessage","arguments":"m1"})", "the arguments are no list"},
      {R"({"window":"closed","method":"GetMessageIDList"})", "no such window: closed"},
  };
  // Each body must be refused with exactly its reason text in answer; a window name of 65
  // characters counts as no window.
  for (const Case& c : cases) {
    std::string answer;
    EXPECT_FALSE(endpoint.Call(c.body, &answer)) << c.body;
    EXPECT_EQ(answer, c.why) << c.body;
  }
  // No refused call reaches a bridge, including the call to the closed window, whose factory
  // returned nothing.
  EXPECT_TRUE(seen_.empty());
}

}  // namespace
}  // namespace MRTTAV::tavcenter
