#include "tools/tavcenter/command_endpoint.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <map>

#include "tav/platform/text.h"

namespace MRTTAV::tavcenter {
namespace {

using nlohmann::json;

constexpr size_t kMaxWindowName = 64;
constexpr char kCommandScheme[] = "tavcmd:";
// The page's functions a command may ask for; page script sends their answers.
constexpr const char* kAnswered[] = {"GetCurrentMsgID", "GetCurrentMsgDetailURL"};

std::string Utf8(const WStringEx& text) { return platform::WideToUtf8(text); }

// The window a command runs in: answers from what the page sent, and collects
// what the page object asks of it as the reply's actions.
class ReplyWindow final : public ITAVHostWindow {
 public:
  ReplyWindow(std::map<std::wstring, WStringEx> answers, WStringEx document)
      : answers_(std::move(answers)), document_(std::move(document)) {}

  json TakeActions() { return std::move(actions_); }

  void EndDialog(int code) override { actions_.push_back({{"do", "end"}, {"code", code}}); }
  std::optional<WStringEx> CallScript(const WStringEx& name) override {
    const auto answer = answers_.find(name);
    if (answer != answers_.end()) return answer->second;
    actions_.push_back({{"do", "call"}, {"name", Utf8(name)}});
    return std::nullopt;
  }
  std::optional<WStringEx> CallScript(const WStringEx& name,
                                      const ScriptValue& argument) override {
    json value;
    if (const bool* flag = std::get_if<bool>(&argument)) value = *flag;
    if (const int32_t* number = std::get_if<int32_t>(&argument)) value = *number;
    if (const WStringEx* text = std::get_if<WStringEx>(&argument)) value = Utf8(*text);
    actions_.push_back({{"do", "call"}, {"name", Utf8(name)}, {"argument", value}});
    return std::nullopt;
  }
  int ShowMessageBox(const WStringEx& text, const WStringEx& caption, uint32_t style) override {
    // A question cannot be put to the user in the middle of a command: no.
    if ((style & kMbYesNo) == kMbYesNo) return kIdNo;
    actions_.push_back({{"do", "message"}, {"text", Utf8(text)}, {"caption", Utf8(caption)}});
    return kIdOk;
  }
  int OpenBrowserWindow(const WStringEx& url, int width, int height) override {
    actions_.push_back(
        {{"do", "open"}, {"url", Utf8(url)}, {"width", width}, {"height", height}});
    return -1;
  }
  void Hide() override { actions_.push_back({{"do", "hide"}}); }
  void Show() override { actions_.push_back({{"do", "show"}}); }
  // The browser's own timers serve its pages; the framework's are not kept.
  void StartTimer(int, uint32_t) override {}
  void StopTimer(int) override {}
  void LoadFrame(const WStringEx& frame, const WStringEx& url,
                 const WStringEx& parameter) override {
    actions_.push_back({{"do", "frame"},
                        {"frame", Utf8(frame)},
                        {"url", Utf8(url)},
                        {"parameter", Utf8(parameter)}});
  }
  WStringEx GetDocumentUrl() override { return document_; }
  bool ClickElement(const WStringEx& name) override {
    actions_.push_back({{"do", "click"}, {"name", Utf8(name)}});
    return true;
  }
  uintptr_t GetHandle() override { return 0; }

 private:
  std::map<std::wstring, WStringEx> answers_;
  WStringEx document_;
  json actions_ = json::array();
};

struct Request {
  WStringEx url;
  WStringEx page;
  WStringEx message_id;
  std::map<std::wstring, WStringEx> answers;
};

bool Refuse(std::string* answer, const std::string& why) {
  *answer = why;
  return false;
}

bool IsCommandUrl(const std::string& url) {
  if (url.size() < sizeof(kCommandScheme) - 1) return false;
  for (size_t i = 0; i + 1 < sizeof(kCommandScheme); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kCommandScheme[i]) return false;
  }
  return true;
}

const std::string* TextOf(const json& object, const char* name) {
  const auto value = object.find(name);
  return value != object.end() && value->is_string() ? &value->get_ref<const std::string&>()
                                                     : nullptr;
}

bool ParseRequest(const std::string& body, Request* request, std::string* why) {
  const json sent = json::parse(body, nullptr, false);
  if (!sent.is_object()) return Refuse(why, "the command is no JSON object");
  const std::string* window = TextOf(sent, "window");
  if (window == nullptr || window->empty() || window->size() > kMaxWindowName) {
    return Refuse(why, "the command names no window");
  }
  const std::string* url = TextOf(sent, "url");
  if (url == nullptr || !IsCommandUrl(*url)) return Refuse(why, "the command has no tavcmd:// url");
  request->url = platform::Utf8ToWide(*url);
  if (const std::string* page = TextOf(sent, "page")) request->page = platform::Utf8ToWide(*page);
  const auto answers = sent.find("answers");
  if (answers != sent.end() && answers->is_object()) {
    for (const char* name : kAnswered) {
      if (const std::string* value = TextOf(*answers, name)) {
        request->answers[platform::Utf8ToWide(name)] = platform::Utf8ToWide(*value);
      }
    }
  }
  const auto current = request->answers.find(L"GetCurrentMsgID");
  if (current != request->answers.end()) request->message_id = current->second;
  return true;
}

struct PageRelease {
  void operator()(ITAVPage* page) const { page->Release(); }
};

}  // namespace

CommandEndpoint::CommandEndpoint(PageFactory factory) : factory_(std::move(factory)) {}

bool CommandEndpoint::Call(const std::string& body, std::string* answer) {
  Request request;
  if (!ParseRequest(body, &request, answer)) return false;
  platform::MutexLock lock(mutex_);
  ReplyWindow reply(request.answers, request.page);
  std::unique_ptr<ITAVPage, PageRelease> page(factory_(reply, request.message_id));
  if (!page) {
    return Refuse(answer, "there is no page for the command (the messaging system is not ready)");
  }
  page->SetPageUrl(request.page);
  const bool handled = !page->OnBeforeNavigate(request.url);
  page.reset();
  *answer = json{{"handled", handled}, {"actions", reply.TakeActions()}}.dump();
  return true;
}

}  // namespace MRTTAV::tavcenter
