/*
 * Turns each JSON body that page script posts into one of three requests on a named window:
 * abandoning its open question, answering a question by its step, or running a new tavcmd:
 * command. Windows live in windows_ under mutex_. Each pairs a BrowserWindow with either the
 * framework's page object (adopted windows) or a page object the factory makes for the page's
 * message id, kept across commands so their state carries over. A command is a closure handed to
 * BrowserWindow::Run, which fills the JSON reply. The endpoint is also the WindowOpener for
 * windows that commands open, and once DropAll sets stopping_ no window is found or made.
 */
#include "tools/tavcenter/command_endpoint.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <utility>

#include "tav/platform/text.h"
#include "tools/tavcenter/bridge_endpoint.h"
#include "tools/tavcenter/ui_lock.h"

namespace MRTTAV::tavcenter {
namespace {

using nlohmann::json;

// Call refuses longer window names, which bounds the keys kept in windows_.
constexpr size_t kMaxWindowName = 64;
// The windows the commands open are named so, with a number.
constexpr char kOpenedWindow[] = "Browse";
constexpr char kCommandScheme[] = "tavcmd:";
// The page's functions a command may ask for; page script sends their answers.
constexpr const char* kAnswered[] = {"GetCurrentMsgID", "GetCurrentMsgDetailURL"};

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

// Null when the member is missing or is not a string; otherwise the pointer refers into `object`
// and is valid only while it lives.
const std::string* TextOf(const json& object, const char* name) {
  const auto value = object.find(name);
  return value != object.end() && value->is_string() ? &value->get_ref<const std::string&>()
                                                     : nullptr;
}

struct PageRelease {
  // Page objects are given back through their own Release, never deleted here.
  void operator()(ITAVPage* page) const { page->Release(); }
};

}  // namespace

struct CommandEndpoint::Window {
  Window(AskTimes times, BrowserWindow::AddressOfFile address_of_file, WindowOpener* opener,
         uint64_t order)
      : host(times, std::move(address_of_file), opener), made(order) {}
  // The page object goes only once no command runs on it.
  ~Window() {
    host.Finish();
    page.reset();
  }

  BrowserWindow host;
  // Touched only by the window's one running command (on its worker), and after
  // the window is finished.
  std::unique_ptr<ITAVPage, PageRelease> page;
  // The framework's page object of a window it opened; not ours.
  ITAVPage* hosted = nullptr;
  // What the page objects of the window track their clicks as.
  WStringEx page_name = kCenterPageName;
  // A window named for a page tavcenter opened: it stays as the framework's do.
  bool kept = false;
  WStringEx message_id;
  uint64_t made;
};

struct CommandEndpoint::Request {
  WStringEx url;
  WStringEx page;
  WStringEx message_id;
  std::map<std::wstring, WStringEx> answers;
};

namespace {

// The url is required; the page is optional and stays empty when absent. Of "answers", only the
// names in kAnswered are copied, so any other key is ignored.
bool ParseCommand(const json& sent, WStringEx* url, WStringEx* page,
                  std::map<std::wstring, WStringEx>* answers, std::string* why) {
  const std::string* text = TextOf(sent, "url");
  if (text == nullptr || !IsCommandUrl(*text)) return Refuse(why, "the command has no tavcmd:// url");
  *url = platform::Utf8ToWide(*text);
  if (const std::string* address = TextOf(sent, "page")) *page = platform::Utf8ToWide(*address);
  const auto given = sent.find("answers");
  if (given != sent.end() && given->is_object()) {
    for (const char* name : kAnswered) {
      if (const std::string* value = TextOf(*given, name)) {
        (*answers)[platform::Utf8ToWide(name)] = platform::Utf8ToWide(*value);
      }
    }
  }
  return true;
}

// The page's answer to a question: absent (asking again), or a whole number.
bool ParseAnswer(const json& sent, uint64_t* step, std::optional<int>* answer, std::string* why) {
  // Call gets here only when the body contains "step", so the found member can be dereferenced.
  const json& number = *sent.find("step");
  if (!number.is_number_unsigned()) return Refuse(why, "the step is no whole number");
  *step = number.get<uint64_t>();
  const auto given = sent.find("answer");
  if (given == sent.end()) return true;
  if (!given->is_number_integer()) return Refuse(why, "the answer is no number");
  const int64_t value = given->get<int64_t>();
  // Out of range values are refused by the window like any other wrong answer.
  *answer = value == kIdYes || value == kIdNo ? static_cast<int>(value) : 0;
  return true;
}

}  // namespace

CommandEndpoint::CommandEndpoint(PageFactory factory, AskTimes times)
    : factory_(std::move(factory)), times_(times) {}

CommandEndpoint::~CommandEndpoint() { DropAll(); }

void CommandEndpoint::SetAddresses(FileUrlOf file_url_of,
                                   BrowserWindow::AddressOfFile address_of_file) {
  file_url_of_ = std::move(file_url_of);
  address_of_file_ = std::move(address_of_file);
}

bool CommandEndpoint::Call(const std::string& body, std::string* answer) {
  // With exceptions off, malformed JSON parses to a discarded value, which is not an object and is
  // refused below.
  const json sent = json::parse(body, nullptr, false);
  if (!sent.is_object()) return Refuse(answer, "the command is no JSON object");
  const std::string* name = TextOf(sent, "window");
  if (name == nullptr || name->empty() || name->size() > kMaxWindowName) {
    return Refuse(answer, "the command names no window");
  }
  // Abandonment is checked before "step", so a body with both abandons. An abandon of false falls
  // through to the other kinds. Abandoning an unknown window still answers {"abandoned": true} and
  // makes no window.
  if (const auto abandon = sent.find("abandon"); abandon != sent.end()) {
    if (!abandon->is_boolean()) return Refuse(answer, "abandon is neither true nor false");
    if (abandon->get<bool>()) {
      if (const std::shared_ptr<Window> window = WindowOf(*name, false)) window->host.Abandon();
      *answer = json{{"abandoned", true}}.dump();
      return true;
    }
  }
  if (sent.contains("step")) {
    uint64_t step = 0;
    std::optional<int> given;
    if (!ParseAnswer(sent, &step, &given, answer)) return false;
    // An answer never makes a window; it needs the one whose command asked.
    const std::shared_ptr<Window> window = WindowOf(*name, false);
    if (!window) return Refuse(answer, "the window runs no command");
    json reply;
    if (!window->host.Answer(step, given, &reply, answer)) return false;
    *answer = reply.dump();
    return true;
  }
  Request request;
  if (!ParseCommand(sent, &request.url, &request.page, &request.answers, answer)) return false;
  // Without GetCurrentMsgID the message id stays empty, and the factory gets it so.
  const auto current = request.answers.find(L"GetCurrentMsgID");
  if (current != request.answers.end()) request.message_id = current->second;
  // Only a new command creates a window, which may evict an older one.
  const std::shared_ptr<Window> window = WindowOf(*name, true);
  if (!window) return Refuse(answer, "tavcenter is stopping");
  return RunCommand(*window, std::move(request), answer);
}

bool CommandEndpoint::RunCommand(Window& window, Request request, std::string* answer) {
  if (file_url_of_) {
    const std::string file = file_url_of_(platform::WideToUtf8(request.page));
    if (!file.empty()) request.page = platform::Utf8ToWide(file);
  }
  Window* target = &window;
  // The closure copies what it needs instead of holding `request`, whose answers and page are
  // moved into Run below. It yields nullopt when no page object could be made, else the negation
  // of OnBeforeNavigate.
  auto command = [this, target, url = request.url, page_url = request.page,
                  message_id = request.message_id]() -> std::optional<bool> {
    UiTurn turn;
    if (target->hosted != nullptr) return !target->hosted->OnBeforeNavigate(url);
    // The page object is remade only when there is none or the message differs. Commands for "m1"
    // then "m1" share one object and its stored parameters, while "m2" replaces it. The reset
    // releases the old object before the factory makes the new one.
    if (!target->page || target->message_id != message_id) {
      target->page.reset();
      target->page.reset(factory_(target->host, message_id, target->page_name));
      target->message_id = message_id;
    }
    if (!target->page) return std::nullopt;
    target->page->SetPageUrl(page_url);
    return !target->page->OnBeforeNavigate(url);
  };
  json reply;
  if (!window.host.Run(std::move(command), std::move(request.answers), std::move(request.page),
                       &reply, answer)) {
    return false;
  }
  *answer = reply.dump();
  return true;
}

std::shared_ptr<CommandEndpoint::Window> CommandEndpoint::WindowOf(const std::string& name,
                                                                    bool make) {
  // Declared before the lock: a dropped window finishes its command unlocked.
  std::shared_ptr<Window> dropped;
  platform::MutexLock lock(mutex_);
  if (stopping_) return nullptr;
  const auto found = windows_.find(name);
  if (found != windows_.end()) return found->second;
  if (!make) return nullptr;
  // At the cap, the unkept window with the smallest creation number is dropped. If every window is
  // hosted or kept, none is dropped and the map grows past kMaxWindows.
  if (windows_.size() >= kMaxWindows) {
    // The framework's own windows stay until it closes them, tavcenter's until it stops.
    auto oldest = windows_.end();
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      if (it->second->hosted != nullptr || it->second->kept) continue;
      if (oldest == windows_.end() || it->second->made < oldest->second->made) oldest = it;
    }
    if (oldest != windows_.end()) {
      dropped = std::move(oldest->second);
      windows_.erase(oldest);
    }
  }
  return MakeWindow(name);
}

std::shared_ptr<CommandEndpoint::Window> CommandEndpoint::MakeWindow(const std::string& name) {
  WindowOpener* opener = this;
  // windows_made_ also numbers FreeName's names, so after windows 1 and 2 the next free name is
  // "Browse-3".
  auto window = std::make_shared<Window>(times_, address_of_file_, opener, ++windows_made_);
  windows_[name] = window;
  return window;
}

std::string CommandEndpoint::FreeName(const std::string& prefix) {
  std::string name;
  // A page may have named itself so already.
  do {
    // With prefix "Browse" and windows_made_ at 3 this tries "Browse-4", then "Browse-5" if a page
    // already took that name.
    name = prefix + "-" + std::to_string(++windows_made_);
  } while (windows_.count(name) != 0);
  return name;
}

std::string CommandEndpoint::AddWindow(const std::string& prefix, const WStringEx& page_name) {
  platform::MutexLock lock(mutex_);
  if (stopping_) return std::string();
  const std::string name = FreeName(prefix);
  const std::shared_ptr<Window> window = MakeWindow(name);
  window->page_name = page_name;
  // kept windows are skipped by WindowOf's eviction, so this one stays until DropAll.
  window->kept = true;
  return name;
}

WindowOpener::Opened CommandEndpoint::OpenChild(const std::string& address) {
  Opened opened;
  std::shared_ptr<Window> window;
  {
    platform::MutexLock lock(mutex_);
    if (stopping_) return opened;
    opened.name = FreeName(kOpenedWindow);
    window = MakeWindow(opened.name);
  }
  opened.address = address;
  // Only a page of ours runs our page script, which names its window so.
  if (file_url_of_ && !file_url_of_(address).empty()) {
    const size_t fragment = address.find('#');
    const std::string page = address.substr(0, fragment);
    opened.address = page + (page.find('?') == std::string::npos ? "?" : "&") + "tavwnd=" +
                     opened.name +
                     (fragment == std::string::npos ? std::string() : address.substr(fragment));
  }
  // The aliasing pointer refers to the host but keeps the whole Window alive as long as the opener
  // holds it.
  opened.window = std::shared_ptr<BrowserWindow>(window, &window->host);
  return opened;
}

void CommandEndpoint::CloseChild(BrowserWindow& window) { Forget(&window); }

BrowserWindow* CommandEndpoint::Adopt(const std::string& name, ITAVPage& page) {
  platform::MutexLock lock(mutex_);
  // An existing name is refused so that the framework's page never takes over a window already in
  // use.
  if (stopping_ || windows_.count(name) != 0) return nullptr;
  const std::shared_ptr<Window> window = MakeWindow(name);
  window->hosted = &page;
  return &window->host;
}

void CommandEndpoint::Forget(BrowserWindow* host) {
  std::shared_ptr<Window> forgotten;
  {
    platform::MutexLock lock(mutex_);
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      if (&it->second->host != host) continue;
      forgotten = std::move(it->second);
      windows_.erase(it);
      break;
    }
    if (!forgotten) return;
    // The command running on this very thread still uses the Window, so it is parked in retired_
    // rather than released here; DropAll finishes it again later.
    if (forgotten->host.OnCommandThread()) {
      forgotten->host.Finish();
      forgotten->hosted = nullptr;
      retired_.push_back(std::move(forgotten));
      return;
    }
  }
  // Finished outside the lock. The Window goes when `forgotten` and any request still holding it
  // let go.
  forgotten->host.Finish();
  forgotten->hosted = nullptr;
}

void CommandEndpoint::DropAll() {
  std::map<std::string, std::shared_ptr<Window>> dropped;
  std::vector<std::shared_ptr<Window>> retired;
  {
    platform::MutexLock lock(mutex_);
    // From here on WindowOf, AddWindow, OpenChild and Adopt return nothing, so no window can be
    // added while the maps are emptied.
    stopping_ = true;
    dropped.swap(windows_);
    retired.swap(retired_);
  }
  // Retired windows are finished outside the lock, like the dropped ones below.
  for (auto& window : retired) window->host.Finish();
  // A request still waiting holds its window too: the page objects go here all
  // the same, before the caller shuts the messaging system down.
  for (auto& [name, window] : dropped) {
    window->host.Finish();
    window->page.reset();
  }
  // The lock is taken again only to park the ended windows in dropped_, so they last until the
  // endpoint is destroyed.
  platform::MutexLock lock(mutex_);
  for (auto& [name, window] : dropped) dropped_.push_back(std::move(window));
}

}  // namespace MRTTAV::tavcenter
