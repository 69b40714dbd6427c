// The server's side of "tavcmd://" navigations. Page script turns a link, a form
// or a script navigation to a "tavcmd://" URL into a POST to /<secret>/command:
//
//   {"window": "w1", "url": "tavcmd://ShowMsgDetail", "page": "<the page's URL>",
//    "answers": {"GetCurrentMsgID": "m1", "GetCurrentMsgDetailURL": "http://..."}}
//
// Each window keeps one message page object of the framework for the message its
// page names (GetCurrentMsgID) (a window the framework opened has the page
// object the framework gave it), so that what one command leaves for the next (the
// parameters "StoreParam" kept, the result "condition=yes" looks at) stays; a
// page naming another message gets a page object for it. The command runs on
// that page object in the window's BrowserWindow (ask_window.h), whose reply is
//
//   {"handled": true,
//    "actions": [{"do": "call", "name": "setMsgRotation", "argument": false}, ...]}
//
// when the command has ended, or, when it stopped to ask the person,
//
//   {"step": 3, "ask": {"text": "...", "caption": "...", "buttons": "yesno",
//                       "default": 7}, "actions": [...]}
//
// after which page script shows the question and posts the answer:
//
//   {"window": "w1", "step": 3, "answer": 6}       6 yes, 7 no
//
// and gets the next reply of the same kinds. {"window": "w1", "step": 3} without
// an answer asks again after {"step": 3, "running": true}, and
// {"window": "w1", "abandon": true} (the page is going away) answers the
// window's open question No. Page script carries out the actions in order: "end"
// (code), "call" (name, argument when given), "message" (text, caption), "open"
// (url, width, height), "hide", "show", "frame" (frame, url, parameter) and
// "click" (name). A window the command opens ("open", with the window's name)
// is a window of its own ("Browse-4"), whose page, when it is one of ours, has
// that name as its "tavwnd": the command waits for it (ask_window.h) and the
// reply is {"step": 5, "wait": "Browse-4", "actions": [...]} until the window
// has ended; page script asks again with the step meanwhile, and abandons the
// window ({"window": "Browse-4", "abandon": true}) when its tab closes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tav/page_host.h"
#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"
#include "tools/tavcenter/ask_window.h"

namespace MRTTAV::tavcenter {

// The window a page object stands for, which its clicks are tracked as: the
// message centre's, unless the window was named otherwise (AddWindow).
inline constexpr wchar_t kCenterPageName[] = L"Center";

class CommandEndpoint final : private WindowOpener {
 public:
  // The page object of a message page in `window` for `message_id` (empty when
  // the page names none), tracking its clicks as `page_name`'s; null when there is
  // none (the command is refused). The endpoint releases it when the window drops
  // it.
  using PageFactory = std::function<ITAVPage*(ITAVHostWindow& window, const WStringEx& message_id,
                                              const WStringEx& page_name)>;

  // A page's address → the "file://" URL the framework knows its file by; empty
  // when it has none.
  using FileUrlOf = std::function<std::string(const std::string& address)>;

  explicit CommandEndpoint(PageFactory factory, AskTimes times = AskTimes());

  // Before the first call: the framework is told a served page's document as
  // the file it is ("file://", so that a page command reads the page's file as
  // in any host), and the URLs it has the page load are told the browser as
  // their addresses.
  void SetAddresses(FileUrlOf file_url_of, BrowserWindow::AddressOfFile address_of_file);
  ~CommandEndpoint();

  // A CallHandler (center_server.h): false, with `answer` saying why, for a
  // request that is no command, answer or abandonment of a window.
  bool Call(const std::string& body, std::string* answer) EXCLUDES(mutex_);
  // Ends every window's command and releases the page objects (before the
  // messaging system shuts down); later calls are refused. The windows stay,
  // closed, until the endpoint goes: one the framework still holds answers a
  // modal wait as cancelled.
  void DropAll() EXCLUDES(mutex_);

  // A window the framework opened (window_host.h): the commands of its page run
  // on the framework's `page`, which stays the framework's. Null once stopping
  // or when a window of that name exists.
  BrowserWindow* Adopt(const std::string& name, ITAVPage& page) EXCLUDES(mutex_);
  // A window of tavcenter's own for a page it opens ("Push-2" for `prefix`
  // "Push"), whose page objects track their clicks as `page_name`'s; it stays
  // until DropAll. Its name, which the page's address carries as "tavwnd"; empty
  // once stopping.
  std::string AddWindow(const std::string& prefix, const WStringEx& page_name) EXCLUDES(mutex_);
  // Ends and drops an adopted window; its page is not touched any more. Called
  // from the window's own command, the window is kept until DropAll.
  void Forget(BrowserWindow* window) EXCLUDES(mutex_);

 private:
  struct Window;
  struct Request;

  // The window `name`, made on its first command; null once stopping.
  std::shared_ptr<Window> WindowOf(const std::string& name, bool make) EXCLUDES(mutex_);
  bool RunCommand(Window& window, Request request, std::string* answer);
  // A name "<prefix>-<number>" no window has.
  std::string FreeName(const std::string& prefix) REQUIRES(mutex_);
  // A new window, registered under `name`.
  std::shared_ptr<Window> MakeWindow(const std::string& name) REQUIRES(mutex_);

  // WindowOpener: the windows the commands open.
  Opened OpenChild(const std::string& address) override EXCLUDES(mutex_);
  void CloseChild(BrowserWindow& window) override EXCLUDES(mutex_);

  PageFactory factory_;
  const AskTimes times_;
  FileUrlOf file_url_of_;
  BrowserWindow::AddressOfFile address_of_file_;
  platform::Mutex mutex_;
  std::map<std::string, std::shared_ptr<Window>> windows_ GUARDED_BY(mutex_);
  uint64_t windows_made_ GUARDED_BY(mutex_) = 0;
  bool stopping_ GUARDED_BY(mutex_) = false;
  // Windows forgotten by their own command, which still runs on them.
  std::vector<std::shared_ptr<Window>> retired_ GUARDED_BY(mutex_);
  // Windows DropAll ended: the framework may still hold one it opened (a modal
  // dialog waiting on it) until its request returns, so they stay until the
  // endpoint goes.
  std::vector<std::shared_ptr<Window>> dropped_ GUARDED_BY(mutex_);
};

}  // namespace MRTTAV::tavcenter
