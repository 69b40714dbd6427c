// The windows the framework opens (the archive, a message window, the opt-in /
// opt-out and update dialogs, the resource centre, wizards) as pages of
// tavcenter in the user's browser. Each window gets a name, its placement and a
// number ("OptInOut-3"), which its address carries as "tavwnd": the page's
// commands run on the framework's page object (CommandEndpoint::Adopt) and its
// bridge calls on a bridge of that window.
//
// A modal dialog (RunModal) waits until its page ends it ("tavcmd://Continue",
// "tavcmd://Cancel"), the page goes away, or `modal_wait` passes (then it is
// cancelled); it lets the UI lock go meanwhile (ui_lock.h), so the dialog's own
// page is served while the bridge call or command that opened it waits.
//
// The open windows are listed by the call "windows" (POST /<secret>/windows):
//   {"windows": [{"window": "OptInOut-3", "placement": "OptInOut",
//                 "url": "http://127.0.0.1:PORT/<secret>/ui/OptInOut.htm?...&tavwnd=OptInOut-3"}]}
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tav/page_host.h"
#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"
#include "tools/tavcenter/command_endpoint.h"

namespace MRTTAV::tavcenter {

class WindowHost final : public ITAVWindowHost {
 public:
  // A file's path → the full address it is served at; empty when not served.
  using PathToUrl = std::function<std::string(const std::wstring& path)>;
  // Shows an address to the person (the browser), or not.
  using Opener = std::function<void(const std::string& url)>;
  // Tells the person running tavcenter a text.
  using Notice = std::function<void(const WStringEx& text)>;

  WindowHost(CommandEndpoint& commands, PathToUrl path_to_url, Opener opener,
             std::chrono::milliseconds modal_wait = std::chrono::minutes(30));

  // `url` is a file path with an optional query (a page of the served folders)
  // or an http(s) address; null for anything else.
  ITAVHostWindow* OpenWindow(const WStringEx& placement, const WStringEx& url,
                             ITAVPage& page) override EXCLUDES(mutex_);
  void CloseWindow(ITAVHostWindow* window) override EXCLUDES(mutex_);
  int RunModal(ITAVHostWindow* window, uintptr_t parent_window) override EXCLUDES(mutex_);
  // The framework's own message boxes are notices (SetNotice); standard error
  // before one is set.
  void ShowMessageBox(const WStringEx& text) override EXCLUDES(mutex_);
  void SetNotice(Notice notice) EXCLUDES(mutex_);

  // `ended` is called each time the open window of `placement` ("Wizard") is
  // ended by its page or its page goes away; false when no such window is open.
  bool OnEnd(const std::string& placement, std::function<void()> ended) EXCLUDES(mutex_);

  // A CallHandler (center_server.h): the open windows.
  bool Call(const std::string& body, std::string* answer) EXCLUDES(mutex_);

 private:
  struct Opened {
    std::string name;
    std::string placement;
    std::string url;
    BrowserWindow* window;
  };

  // The address of the page of window `name`; empty when it cannot be served.
  std::string AddressOf(const std::wstring& url, const std::string& name) const;

  CommandEndpoint& commands_;
  PathToUrl path_to_url_;
  Opener opener_;
  const std::chrono::milliseconds modal_wait_;
  platform::Mutex mutex_;
  std::vector<Opened> opened_ GUARDED_BY(mutex_);
  uint64_t made_ GUARDED_BY(mutex_) = 0;
  Notice notice_ GUARDED_BY(mutex_);
};

}  // namespace MRTTAV::tavcenter
