// Fakes for the page tests: a host window, services and resources that record
// every call as one line of text, and answer from tables the test fills.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/presentation/page_services.h"
#include "tav/page_host.h"

namespace MRTTAV::testing {

// Call lines are kept as UTF-8 std::string so that tests compare them against plain literals.
inline std::string Narrow(const WStringEx& text) { return text.ToUtf8(); }

// Renders a script argument as the call log shows it: a bool as true or false, an int32 in
// decimal, a string in single quotes. Any other alternative reaches std::get<WStringEx>, which
// throws std::bad_variant_access.
inline std::string ScriptText(const ScriptValue& value) {
  if (const bool* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  if (const int32_t* i = std::get_if<int32_t>(&value)) return std::to_string(*i);
  return "'" + Narrow(std::get<WStringEx>(value)) + "'";
}

// Each action appends one text line to calls in the order it happens; queries answer from the
// public fields the test sets.
class FakeHostWindow : public ITAVHostWindow {
 public:
  void EndDialog(int code) override { Record("EndDialog " + std::to_string(code)); }
  // Both overloads answer from script_answers; a function with no entry yields nullopt, which is
  // how a test makes the page lack that function.
  std::optional<WStringEx> CallScript(const WStringEx& name) override {
    Record("Script " + Narrow(name) + "()");
    return Answer(name);
  }
  std::optional<WStringEx> CallScript(const WStringEx& name, const ScriptValue& argument) override {
    Record("Script " + Narrow(name) + "(" + ScriptText(argument) + ")");
    return Answer(name);
  }
  // The answer is message_box_answer whatever the text or style.
  int ShowMessageBox(const WStringEx& text, const WStringEx& caption, uint32_t style) override {
    Record("MessageBox '" + Narrow(text) + "' '" + Narrow(caption) + "' " + std::to_string(style));
    return message_box_answer;
  }
  int OpenBrowserWindow(const WStringEx& url, int width, int height) override {
    Record("Browser " + Narrow(url) + " " + std::to_string(width) + "x" + std::to_string(height));
    return browser_result;
  }
  void Hide() override { Record("Hide"); }
  void Show() override { Record("Show"); }
  void StartTimer(int id, uint32_t milliseconds) override {
    Record("StartTimer " + std::to_string(id) + " " + std::to_string(milliseconds));
  }
  void StopTimer(int id) override { Record("StopTimer " + std::to_string(id)); }
  void LoadFrame(const WStringEx& frame, const WStringEx& url, const WStringEx& parameter) override {
    Record("LoadFrame " + Narrow(frame) + " " + Narrow(url) + " [" + Narrow(parameter) + "]");
  }
  // Not recorded: only the field is returned.
  WStringEx GetDocumentUrl() override { return document_url; }
  // Returns has_cancel_button whatever name is clicked.
  bool ClickElement(const WStringEx& name) override {
    Record("Click " + Narrow(name));
    return has_cancel_button;
  }
  // The fixed handle 42 is the number that shows at the end of FakeCallback lines.
  uintptr_t GetHandle() override { return 42; }
  // Gives "Place WxH", with " at x,y" added only when positioned; a bubble on the test work area
  // gives "Place 300x270 at 1524,718".
  void SetPlacement(const WindowPlacement& placement) override {
    std::string line = "Place " + std::to_string(placement.client_width) + "x" +
                       std::to_string(placement.client_height);
    if (placement.positioned) {
      line += " at " + std::to_string(placement.x) + "," + std::to_string(placement.y);
    }
    Record(line);
  }

  // The calls of one kind ("LoadFrame", "Script", ...), in order.
  std::vector<std::string> Calls(const std::string& kind) const {
    // rfind(kind, 0) == 0 tests for a prefix, so a kind such as "Script ActionCompleted" picks out
    // the calls to one function.
    std::vector<std::string> found;
    for (const std::string& call : calls) {
      if (call.rfind(kind, 0) == 0) found.push_back(call);
    }
    return found;
  }

  // Public so that tests read and clear it between steps.
  std::vector<std::string> calls;
  std::map<WStringEx, WStringEx> script_answers;  // function -> string answer
  int message_box_answer = kIdOk;
  int browser_result = 0;
  WStringEx document_url = L"file:///page.htm";
  bool has_cancel_button = false;

 private:
  void Record(std::string call) { calls.push_back(std::move(call)); }
  std::optional<WStringEx> Answer(const WStringEx& name) {
    auto it = script_answers.find(name);
    if (it == script_answers.end()) return std::nullopt;
    return it->second;
  }
};

// Calls that act are recorded; queries are not and return the fields. SetOnline both records and
// changes online, so a later IsOnline sees the new state.
class FakeServices : public PageServices {
 public:
  bool HasCore() override { return has_core; }
  WStringEx GetPageTitle() override { return L"Title"; }
  // Applies every entry of tokens, in key order, to a copy of the text; with "<License>" mapped to
  // "LIC", "doc=<License>.pdf" becomes "doc=LIC.pdf".
  WStringEx ReplaceTokens(const WStringEx& text) override {
    WStringEx result = text;
    for (const auto& [token, value] : tokens) result.Replace(token, value);
    return result;
  }
  void SetServerDataValue(const WStringEx& name, const WStringEx& value) override {
    Record("ServerData " + Narrow(name) + "=" + Narrow(value));
  }
  void CountLaunch(bool reset) override { Record(reset ? "ResetLaunches" : "CountLaunch"); }
  // Records the URL asked about and returns connected.
  bool IsConnected(const WStringEx& url) override {
    Record("IsConnected " + Narrow(url));
    return connected;
  }
  bool IsOnline() override { return online; }
  void SetOnline(bool on) override {
    Record(on ? "SetOnline true" : "SetOnline false");
    online = on;
  }
  bool IsAdministrator() override { return administrator; }
  bool IsTrackingEnabled() override { return tracking_enabled; }
  void RecordEvent(const WStringEx& id, const WStringEx& source, const WStringEx& action) override {
    Record("Event " + Narrow(id) + " " + Narrow(source) + " " + Narrow(action));
  }
  void SetCustomData(const WStringEx& id, const WStringEx& name, const WStringEx& value) override {
    Record("CustomData " + Narrow(id) + " " + Narrow(name) + "=" + Narrow(value));
  }
  void ShellOpen(const WStringEx& url) override { Record("ShellOpen " + Narrow(url)); }
  WStringList GetTrustedFolders() override { return trusted_folders; }
  // Records the call and returns true every time.
  bool ShowCommunicationPreferenceDialog(ITAVHostWindow&) override {
    Record("PreferenceDialog");
    return true;
  }

  std::vector<std::string> calls;
  bool has_core = true;
  bool connected = true;
  bool online = true;
  bool administrator = true;
  bool tracking_enabled = true;
  std::map<WStringEx, WStringEx> tokens;
  WStringList trusted_folders;

 private:
  void Record(std::string call) { calls.push_back(std::move(call)); }
};

// Records nothing: GetPage maps "pushmsg" to "/ui/pushmsg.htm", and GetString maps an id to "S"
// followed by its number.
class FakeResources : public ITAVUIResources {
 public:
  WStringEx GetPage(const WStringEx& name) override { return L"/ui/" + name + L".htm"; }
  WStringEx GetString(uint32_t id) override { return L"S" + std::to_wstring(id); }
  WStringEx GetUIFolder() override { return L"/ui"; }
};

class FakeCallback : public ITAVHostCommandCallback {
 public:
  // One line per command: name, parameter text, the extra text in brackets and the window handle.
  // The return value, takes (false by default), decides whether the host claims the command.
  bool OnPageCommand(const WStringEx& name, const WStringEx& parameters, const WStringEx& extra,
                     uintptr_t window) override {
    calls.push_back(Narrow(name) + " " + Narrow(parameters) + " [" + Narrow(extra) + "] " +
                    std::to_string(window));
    return takes;
  }
  std::vector<std::string> calls;
  bool takes = false;
};

}  // namespace MRTTAV::testing
