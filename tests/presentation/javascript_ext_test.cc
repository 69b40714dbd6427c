// The script bridge as page script calls it: the method table, each method's
// answer with and without a messaging system, what the void methods do, and
// arguments of any type and count.
#include "framework/presentation/javascript_ext.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/text_limits.h"

namespace MRTTAV {
namespace {

using Calls = std::vector<std::string>;
using Args = std::vector<BridgeValue>;

// Turns wide text into UTF-8 so that calls can be recorded as plain strings and compared with the
// tables.
std::string Utf8(const WStringEx& text) { return text.ToUtf8(); }

// The messaging system's side, over a small document of three messages.
class FakeTarget : public ScriptBridgeTarget {
 public:
  // EXPECT on the load, so a bad literal fails the test instead of leaving an empty document that
  // would answer null everywhere.
  FakeTarget() {
    EXPECT_TRUE(document.LoadXml(
        L"<messages><message id=\"a\"/><message id=\"b\" title=\"B\"/><message id=\"c\"/></messages>").ok());
  }
  // Always answers message b, which is why GetNextMessageID is expected to give 'b'.
  XmlNode GetNextMessage() override {
    calls.push_back("GetNextMessage");
    return document.SelectSingleNode(L"//message[@id='b']");
  }
  XmlNode GetMessage(const WStringEx& id) override {
    // The id is spliced into the XPath, so an unknown or empty id selects nothing and the bridge
    // answers null.
    return document.SelectSingleNode(L"//message[@id='" + id + L"']");
  }
  MessageList GetListedMessages(bool all) override {
    calls.push_back(all ? "List all" : "List type");
    return MessageList(document.SelectNodes(L"//message"));
  }
  void RecordEvent(const WStringEx& id, const WStringEx& source, const WStringEx& action) override {
    calls.push_back("RecordEvent " + Utf8(id) + " " + Utf8(source) + " " + Utf8(action));
  }
  bool HasEvents(const WStringEx& id, const WStringEx&, const WStringEx&) override {
    // Only message a counts as tracked, whatever the source and action are.
    return id == L"a";
  }
  void SetDoNotDisplay(const WStringEx& id) override { calls.push_back("DND " + Utf8(id)); }
  WStringEx GetHighPriorityIcon() override { return icon; }
  WStringEx GetPolicyValue(const WStringEx& type) override {
    return type == L"communication_option" ? L"opt-in" : L"";
  }
  WStringEx QualifyRelativePath(const WStringEx& path) override { return L"/cache/" + path; }
  // Any id starting with "job" gives 2, so "job\..\other" would give 2 here. The table expects -1
  // for it, so the bridge itself must refuse such an id before this is reached.
  int GetDownloadJobStatus(const WStringEx& id) override { return id.Find(L"job") == 0 ? 2 : -1; }
  WStringEx GetMessageLocalPath(const WStringEx& id) override {
    return id == L"a" ? L"a\\body.htm" : L"";
  }
  bool EvaluateCondition(const WStringEx& expression) override {
    // Recorded so that BoundedTexts can show that a condition which is too long never gets here.
    calls.push_back("Evaluate");
    return expression.empty() || expression == L"true()";
  }
  WStringEx ReplaceTokens(const WStringEx& text) override {
    // Only the exact text "<License>" is replaced; anything else comes back unchanged.
    return text == L"<License>" ? WStringEx(L"1111") : text;
  }
  bool IsArchiveOpen() override { return archive_open; }
  void EndArchive(int code) override { calls.push_back("EndArchive " + std::to_string(code)); }
  void OpenArchive(uintptr_t parent) override {
    calls.push_back("OpenArchive " + std::to_string(parent));
  }
  void ShowCommunicationPreferences(uintptr_t parent) override {
    calls.push_back("Preferences " + std::to_string(parent));
  }
  bool CheckForUpdates(uintptr_t) override { return true; }

  XmlDocument document;
  Calls calls;
  // Public so that BoundedTexts can set an icon path that is too long.
  WStringEx icon = L"/ui/high.png";
  // Set per row in WhatTheVoidMethodsDo; an open archive changes where OnMsgDisplayed and
  // CloseWindow go.
  bool archive_open = false;
};

class FakeBridgeHost : public IScriptBridgeHost {
 public:
  void OnMsgDisplayed(const WStringEx& id) override { calls.push_back("Displayed " + Utf8(id)); }
  bool OfferMessagePreferenceUI() override {
    calls.push_back("OfferPreferences");
    // When false, the bridge falls back to the target's own window, seen as "Preferences 42" or
    // "OpenArchive 42".
    return takes_offers;
  }
  bool OfferMessageArchive() override {
    calls.push_back("OfferArchive");
    return takes_offers;
  }
  void CloseWindow(const WStringEx& text) override { calls.push_back("Close " + Utf8(text)); }
  void StartMoveWindow() override { calls.push_back("Move"); }
  Calls calls;
  bool takes_offers = false;
};

// Passed to every bridge as the parent handle; it reappears as the number in the target's recorded
// calls.
constexpr uintptr_t kParent = 42;

// A result as text, so that one table can hold every type.
std::string Show(const std::optional<BridgeValue>& result) {
  // No value at all means the name or id matched no method, which is told apart from a void
  // answer.
  if (!result) return "(no method)";
  return std::visit(
      [](const auto& value) -> std::string {
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return "void";
        } else if constexpr (std::is_same_v<V, bool>) {
          return value ? "true" : "false";
        } else if constexpr (std::is_same_v<V, int32_t>) {
          return std::to_string(value);
        } else if constexpr (std::is_same_v<V, WStringEx>) {
          return "'" + value.ToUtf8() + "'";
        } else {
          // Any other alternative is treated as the object pointer: its root's XML is printed, or
          // null when it is empty.
          return value ? WStringEx(value->Root().Xml()).ToUtf8() : "null";
        }
      },
      *result);
}

TEST(ScriptBridge, TheMethodTable) {
  std::vector<int32_t> ids;
  for (const BridgeMethod& method : ScriptBridgeMethods()) {
    ids.push_back(method.dispatch_id);
    EXPECT_EQ(GetScriptDispatchId(method.name), method.dispatch_id) << Utf8(method.name);
    EXPECT_EQ(FindScriptBridgeMethod(method.dispatch_id), &method);
  }
  // The ids run from 1 to 23 in table order, with 18 and 21 absent. For each entry, lookup by name
  // and lookup by id must both lead back to it.
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                       19, 20, 22, 23}));
  // Names are matched without regard to case.
  EXPECT_EQ(GetScriptDispatchId(L"getnextmessageid"), 1);
  EXPECT_EQ(GetScriptDispatchId(L"NoSuchMethod"), kDispatchUnknown);
  EXPECT_EQ(FindScriptBridgeMethod(18), nullptr);
  EXPECT_EQ(FindScriptBridgeMethod(21), nullptr);
}

TEST(ScriptBridge, AnswersWithAndWithoutAMessagingSystem) {
  // A document of its own, passed to OnMsgDisplayed; it is not the target's document.
  const ScriptObject message = [] {
    auto document = std::make_shared<XmlDocument>();
    document->LoadXml(L"<message id=\"a\"/>");
    return document;
  }();
  struct Case {
    const wchar_t* method;
    Args arguments;
    std::string with_system;
    std::string without;
  };
  // Without a target, each method gives its neutral answer: an empty string, null, false or -1.
  // Only ReplacePredefinedTokens still echoes its text.
  const Case kCases[] = {
      {L"GetNextMessageID", {}, "'b'", "''"},
      {L"GetNextMessage", {}, "<message id=\"b\" title=\"B\"/>", "null"},
      {L"GetMessage", {WStringEx(L"c")}, "<message id=\"c\"/>", "null"},
      {L"GetMessage", {WStringEx(L"gone")}, "null", "null"},
      {L"GetMessage", {WStringEx()}, "null", "null"},
      {L"GetMessageIDList", {}, "'a;b;c'", "''"},
      {L"OnMsgDisplayed", {message}, "void", "void"},
      {L"HasMessageBeenTracked", {WStringEx(L"a"), WStringEx(L"Center"), WStringEx(L"View")},
       "true", "false"},
      {L"HasMessageBeenTracked", {WStringEx(L"b"), WStringEx(L"Center"), WStringEx(L"View")},
       "false", "false"},
      {L"GetHighPriorityIconPath", {}, "'/ui/high.png'", "''"},
      {L"GetOptInOutStatus", {}, "'opt-in'", "''"},
      {L"QualifyRelativePath", {WStringEx(L"x.htm")}, "'/cache/x.htm'", "''"},
      {L"GetDownloadJobStatus", {WStringEx(L"job")}, "2", "-1"},
      {L"GetDownloadJobStatus", {WStringEx(L"other")}, "-1", "-1"},
      {L"GetDownloadJobStatus", {WStringEx(L"job\\..\\other")}, "-1", "-1"},
      {L"GetMessageLocalPath", {WStringEx(L"a")}, "'a\\body.htm'", "''"},
      {L"GetRCMessages", {true},
       "<messages><message id=\"a\"/><message id=\"b\" title=\"B\"/><message id=\"c\"/></messages>",
       "null"},
      {L"CheckForUpdates", {}, "true", "false"},
      {L"IsXPathConditionValid", {WStringEx()}, "true", "false"},
      {L"IsXPathConditionValid", {WStringEx(L"false()")}, "false", "false"},
      {L"ReplacePredefinedTokens", {WStringEx(L"<License>")}, "'1111'", "'<License>'"},
      {L"ReplacePredefinedTokens", {WStringEx(L"no tokens")}, "'no tokens'", "'no tokens'"},
      {L"NoSuchMethod", {}, "(no method)", "(no method)"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(Utf8(row.method));
    // A new target for each row, so calls recorded by earlier rows cannot leak into later ones.
    FakeTarget target;
    CJavascriptExt with(&target, nullptr, kParent);
    CJavascriptExt without(nullptr, nullptr, kParent);
    EXPECT_EQ(Show(with.Invoke(row.method, row.arguments)), row.with_system);
    EXPECT_EQ(Show(without.Invoke(row.method, row.arguments)), row.without);
    // Calling by dispatch id must give the same answer as calling by name; it uses a fresh target
    // so the first call's recorded calls do not matter.
    const int32_t id = GetScriptDispatchId(row.method);
    if (id != kDispatchUnknown) {
      FakeTarget again;
      EXPECT_EQ(Show(CJavascriptExt(&again, nullptr, kParent).Invoke(id, row.arguments)),
                row.with_system);
    }
  }
}

// Each page gets its own copy: what the page does with it leaves the messages alone.
TEST(ScriptBridge, ObjectsAreCopies) {
  FakeTarget target;
  CJavascriptExt bridge(&target, nullptr, kParent);
  std::optional<BridgeValue> result = bridge.Invoke(L"GetMessage", {WStringEx(L"a")});
  ASSERT_TRUE(result);
  const ScriptObject object = std::get<ScriptObject>(*result);
  ASSERT_TRUE(object);
  // Renames the root of the returned object; if it shared nodes with the target, GetMessage("a")
  // below would find nothing.
  const_cast<XmlDocument&>(*object).Root().SetAttribute(L"id", L"changed");
  EXPECT_TRUE(target.GetMessage(L"a"));
}

TEST(ScriptBridge, WhatTheVoidMethodsDo) {
  const auto displayed = [](const wchar_t* xml) {
    auto document = std::make_shared<XmlDocument>();
    document->LoadXml(xml);
    return ScriptObject(document);
  };
  struct Case {
    const char* name;
    const wchar_t* method;
    Args arguments;
    bool archive_open;
    bool host_takes_offers;
    Calls target_calls;
    Calls host_calls;
  };
  // Each row lists the exact calls expected on both sides, in order; an empty list means that side
  // must not be reached at all.
  const Case kCases[] = {
      {"a displayed message is told to the host, then tracked", L"OnMsgDisplayed",
       {displayed(L"<message id=\"m1\"/>")}, false, false, {"RecordEvent m1 Center View"},
       {"Displayed m1"}},
      {"with the archive open the host is not told", L"OnMsgDisplayed",
       {displayed(L"<message id=\"m1\"/>")}, true, false, {"RecordEvent m1 Center View"}, {}},
      {"a displayed object without an id tracks nothing", L"OnMsgDisplayed",
       {displayed(L"<message/>")}, false, false, {}, {}},
      {"a displayed null object tracks nothing", L"OnMsgDisplayed", {ScriptObject()}, false,
       false, {}, {}},
      {"an id beyond the 500 characters of its buffer tracks nothing", L"OnMsgDisplayed",
       {displayed((L"<message id=\"" + std::wstring(500, L'x') + L"\"/>").c_str())}, false,
       false, {}, {}},
      {"tracking", L"NotifyMessageTracking",
       {WStringEx(L"m1"), WStringEx(L"Center"), WStringEx(L"Click")}, false, false,
       {"RecordEvent m1 Center Click"}, {}},
      {"tracking a key path is refused", L"NotifyMessageTracking",
       {WStringEx(L"m1\\..\\x"), WStringEx(L"Center"), WStringEx(L"Click")}, false, false, {}, {}},
      {"do not display", L"MessageDoNotDisplay", {WStringEx(L"m1")}, false, false, {"DND m1"}, {}},
      {"do not display an empty id", L"MessageDoNotDisplay", {WStringEx()}, false, false, {}, {}},
      {"close with the archive open ends it with 8", L"CloseWindow", {WStringEx(L"bye")}, true,
       false, {"EndArchive 8"}, {}},
      {"close without the archive is the host's", L"CloseWindow", {WStringEx(L"bye")}, false,
       false, {}, {"Close bye"}},
      {"preferences the host does not take", L"ShowMessagePreferenceUI", {}, false, false,
       {"Preferences 42"}, {"OfferPreferences"}},
      {"preferences the host takes", L"ShowMessagePreferenceUI", {}, false, true, {},
       {"OfferPreferences"}},
      {"archive the host does not take", L"ShowMessageArchive", {}, false, false,
       {"OpenArchive 42"}, {"OfferArchive"}},
      {"archive the host takes", L"ShowMessageArchive", {}, false, true, {}, {"OfferArchive"}},
      {"moving the window", L"StartRCMoveWindow", {}, false, false, {}, {"Move"}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    FakeTarget target;
    FakeBridgeHost host;
    target.archive_open = row.archive_open;
    host.takes_offers = row.host_takes_offers;
    CJavascriptExt bridge(&target, &host, kParent);
    // Every void method answers "void", whichever branch it takes.
    EXPECT_EQ(Show(bridge.Invoke(row.method, row.arguments)), "void");
    EXPECT_EQ(target.calls, row.target_calls);
    EXPECT_EQ(host.calls, row.host_calls);
  }
}

// Page script may pass anything: every method with every wrong count and type
// answers its neutral result and reaches neither side.
TEST(ScriptBridge, AnyArgumentsGetTheNeutralResult) {
  // Lists of each single type plus lists that are too long, so each method meets both a wrong
  // count and a wrong type.
  const std::vector<Args> kBadArguments = {
      {},
      {int32_t{5}},
      {true},
      {std::monostate()},
      {ScriptObject()},
      {WStringEx(L"x"), WStringEx(L"y"), WStringEx(L"z"), WStringEx(L"w")},
      {int32_t{1}, int32_t{2}, int32_t{3}},
  };
  for (const BridgeMethod& method : ScriptBridgeMethods()) {
    for (const Args& arguments : kBadArguments) {
      // A list that happens to fit a method's signature is skipped. Each variant index is compared
      // with the declared argument type, so a method taking one bool is not tested with {true}.
      bool matches = arguments.size() == method.arguments.size();
      for (size_t i = 0; matches && i < arguments.size(); ++i) {
        matches = arguments[i].index() == static_cast<size_t>(method.arguments[i]);
      }
      if (matches) continue;
      SCOPED_TRACE(Utf8(method.name) + " with " + std::to_string(arguments.size()) + " arguments");
      FakeTarget target;
      FakeBridgeHost host;
      CJavascriptExt bridge(&target, &host, kParent);
      // Neither the target nor the host may be called, and the answer must equal the method's own
      // neutral value.
      EXPECT_EQ(Show(bridge.Invoke(method.dispatch_id, arguments)), Show(method.neutral));
      EXPECT_TRUE(target.calls.empty());
      EXPECT_TRUE(host.calls.empty());
    }
  }
}

TEST(ScriptBridge, BoundedTexts) {
  FakeTarget target;
  CJavascriptExt bridge(&target, nullptr, kParent);
  // A condition longer than the bound is not evaluated.
  const WStringEx long_condition = WStringEx(std::wstring(kMaxConditionLength + 1, L' '));
  EXPECT_EQ(Show(bridge.Invoke(L"IsXPathConditionValid", {long_condition})), "false");
  EXPECT_EQ(target.calls, Calls{});
  // Texts answered through a buffer of 260 characters: a longer one is none.
  target.icon = WStringEx(std::wstring(kTextCapacity, L'i'));
  EXPECT_EQ(Show(bridge.Invoke(L"GetHighPriorityIconPath", {})), "''");
  // Tokens whose replacement would not fit leave the text as it was.
  const WStringEx text(std::wstring(kTextCapacity, L't'));
  // The fake returns this text unchanged, so the check is that the bridge hands back the page's
  // text, not an empty one, once the bound is reached.
  EXPECT_EQ(std::get<WStringEx>(*bridge.Invoke(L"ReplacePredefinedTokens", {text})), text);
}

}  // namespace
}  // namespace MRTTAV
