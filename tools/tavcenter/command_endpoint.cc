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
  std::optional<WStringEx> CallScript(const WStringEx& name, const ScriptValue& argument) override {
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
    actions_.push_back({{"do", "open"}, {"url", Utf8(url)}, {"width", width}, {"height", height}});
    return -1;
  }
  void Hide() override { actions_.push_back({{"do", "hide"}}); }
  void Show() override { actions_.push_back({{"do", "show"}}); }
  // The browser's own timers serve its pages; the framework's are not kept.
  void StartTimer(int, uint32_t) override {}
  void StopTimer(int) override {}
  void LoadFrame(const WStringEx& frame, const WStringEx& url, const WStringEx& parameter) override {
    actions_.push_back(
        {{"do", "frame"}, {"frame", Utf8(frame)}, {"url", Utf8(url)}, {"parameter", Utf8(parameter)}});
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

struct PageRelease {
  void operator()(ITAVPage* page) const { page->Release(); }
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

}  // namespace

CommandEndpoint::CommandEndpoint(PageFactory factory) : factory_(std::move(factory)) {}

bool CommandEndpoint::Call(const std::string& body, std::string* answer) {
  const json request = json::parse(body, nullptr, false);
  if (!request.is_object()) return Refuse(answer, "the command is no JSON object");
  const auto window = request.find("window");
  if (window == request.end() || !window->is_string() || window->get_ref<const std::string&>().empty() ||
      window->get_ref<const std::string&>().size() > kMaxWindowName) {
    return Refuse(answer, "the command names no window");
  }
  const auto url = request.find("url");
  if (url == request.end() || !url->is_string() || !IsCommandUrl(url->get_ref<const std::string&>())) {
    return Refuse(answer, "the command has no tavcmd:// url");
  }
  const auto page_url = request.find("page");
  const std::string page =
      page_url != request.end() && page_url->is_string() ? page_url->get<std::string>() : "";
  std::map<std::wstring, WStringEx> answers;
  const auto sent = request.find("answers");
  if (sent != request.end() && sent->is_object()) {
    for (const char* name : kAnswered) {
      const auto value = sent->find(name);
      if (value != sent->end() && value->is_string()) {
        answers[platform::Utf8ToWide(name)] = platform::Utf8ToWide(value->get<std::string>());
      }
    }
  }
  const WStringEx message_id = answers.count(L"GetCurrentMsgID") ? answers[L"GetCurrentMsgID"] : WStringEx();

  platform::MutexLock lock(mutex_);
  ReplyWindow reply(answers, platform::Utf8ToWide(page));
  std::unique_ptr<ITAVPage, PageRelease> page_object(factory_(reply, message_id));
  if (!page_object) return Refuse(answer, "there is no page for the command (the messaging system is not ready)");
  page_object->SetPageUrl(platform::Utf8ToWide(page));
  const bool handled = !page_object->OnBeforeNavigate(platform::Utf8ToWide(url->get<std::string>()));
  page_object.reset();
  *answer = json{{"handled", handled}, {"actions", reply.TakeActions()}}.dump();
  return true;
}

}  // namespace MRTTAV::tavcenter
