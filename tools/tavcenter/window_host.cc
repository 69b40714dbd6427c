/*
 * Shows the framework's windows as browser pages. OpenWindow numbers a name, builds the page's
 * address, has CommandEndpoint adopt the page, records the window and then opens the address.
 * CloseWindow removes the record and has the endpoint forget the window. RunModal, OnEnd and the
 * "windows" call find windows in the same list. `mutex_` guards the list, the counter and the
 * notice. The opener, the notice and Forget are called with the lock let go.
 */
#include "tools/tavcenter/window_host.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "tav/platform/text.h"

namespace MRTTAV::tavcenter {
namespace {

using nlohmann::json;

bool IsWebAddress(const std::string& url) {
  // rfind from 0 tests for a prefix.
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

}  // namespace

WindowHost::WindowHost(CommandEndpoint& commands, PathToUrl path_to_url, Opener opener,
                       std::chrono::milliseconds modal_wait)
    : commands_(commands),
      path_to_url_(std::move(path_to_url)),
      opener_(std::move(opener)),
      modal_wait_(modal_wait) {}

std::string WindowHost::AddressOf(const std::wstring& url, const std::string& name) const {
  const std::string text = platform::WideToUtf8(url);
  // A remote page runs no commands of ours: it gets no window name.
  if (IsWebAddress(text)) return text;
  const size_t query = url.find(L'?');
  const std::string address = path_to_url_(url.substr(0, query));
  if (address.empty()) return std::string();
  const std::string given = query == std::wstring::npos ? std::string() : text.substr(
      platform::WideToUtf8(url.substr(0, query)).size() + 1);
  return address + "?" + (given.empty() ? std::string() : given + "&") + "tavwnd=" + name;
}

ITAVHostWindow* WindowHost::OpenWindow(const WStringEx& placement, const WStringEx& url,
                                       ITAVPage& page) {
  Opened opened;
  opened.placement = platform::WideToUtf8(placement);
  {
    platform::MutexLock lock(mutex_);
    // Numbering under the lock keeps names unique. A number is used up even when opening then
    // fails.
    opened.name = opened.placement + "-" + std::to_string(++made_);
  }
  opened.url = AddressOf(url, opened.name);
  if (opened.url.empty()) return nullptr;
  opened.window = commands_.Adopt(opened.name, page);
  if (opened.window == nullptr) return nullptr;
  {
    platform::MutexLock lock(mutex_);
    opened_.push_back(opened);
  }
  // The window is recorded before its address is opened, so a page that loads at once finds its
  // window.
  opener_(opened.url);
  return opened.window;
}

void WindowHost::CloseWindow(ITAVHostWindow* window) {
  BrowserWindow* closed = nullptr;
  {
    platform::MutexLock lock(mutex_);
    for (auto it = opened_.begin(); it != opened_.end(); ++it) {
      if (it->window != window) continue;
      closed = it->window;
      opened_.erase(it);
      break;
    }
  }
  if (closed != nullptr) commands_.Forget(closed);
}

void WindowHost::SetNotice(Notice notice) {
  platform::MutexLock lock(mutex_);
  notice_ = std::move(notice);
}

void WindowHost::ShowMessageBox(const WStringEx& text) {
  Notice notice;
  {
    platform::MutexLock lock(mutex_);
    // The notice is copied under the lock and called outside it.
    notice = notice_;
  }
  if (notice) {
    notice(text);
  } else {
    ITAVWindowHost::ShowMessageBox(text);
  }
}

int WindowHost::RunModal(ITAVHostWindow* window, uintptr_t /*parent_window*/) {
  BrowserWindow* modal = nullptr;
  {
    platform::MutexLock lock(mutex_);
    for (const Opened& opened : opened_) {
      if (opened.window == window) modal = opened.window;
    }
  }
  // Open until CloseWindow, which comes after this answer.
  return modal != nullptr ? modal->WaitForEnd(modal_wait_) : -1;
}

bool WindowHost::OnEnd(const std::string& placement, std::function<void()> ended) {
  platform::MutexLock lock(mutex_);
  for (const Opened& opened : opened_) {
    if (opened.placement != placement) continue;
    // Only the first open window of `placement` gets `ended`.
    opened.window->OnEnd(std::move(ended));
    return true;
  }
  return false;
}

bool WindowHost::Call(const std::string&, std::string* answer) {
  json windows = json::array();
  {
    platform::MutexLock lock(mutex_);
    for (const Opened& opened : opened_) {
      windows.push_back(
          {{"window", opened.name}, {"placement", opened.placement}, {"url", opened.url}});
    }
  }
  *answer = json{{"windows", windows}}.dump();
  return true;
}

}  // namespace MRTTAV::tavcenter
