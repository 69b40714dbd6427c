// The window of a page in the user's browser, as the framework's page objects see
// it. A command of the page runs on a worker thread of its own, so that the page
// object may stop in the middle of it and ask the person (a yes/no message box)
// while the browser shows the question:
//
//   command ──► the worker runs ──► stops at a question ──► reply {"step", "ask", actions}
//   answer  ──► the worker goes on ──► ... ──► it ends  ──► reply {"handled", actions}
//
// What the page object asks of its window in between is collected, in order, as
// the reply's "actions", which page script carries out before it shows the
// question. The page's answers to "GetCurrentMsgID" and "GetCurrentMsgDetailURL"
// come with the command (page script asks them first); other page functions are
// called as actions and answer nothing to the framework.
//
// Every wait is bounded. A request waits for the worker's next stop at most
// `step_wait`: a command still running then is answered {"step", "running": true}
// and page script asks again with that step. A question waits for the person at
// most `question_wait` and is then answered No, as it is at once when the page
// went away (Abandon) or the program stops (Finish): the command always runs to
// its end and no worker outlives the window.
//
// A modal browser window the command opens ("Browse") is a window of its own
// (WindowOpener): the command stops there as it stops for a question, with the
// "open" action and {"step", "wait": "<the window's name>"}, and waits, at most
// `window_wait`, for the window's end: 0 when its page continued
// ("tavcmd://Continue"), the page's code when it ended otherwise (2 for
// "tavcmd://Cancel"), 2 when the window went away (its tab closed, its page
// navigated away), the time passed, or the command's own page went away.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tav/page_host.h"
#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::tavcenter {

struct AskTimes {
  std::chrono::milliseconds step_wait{std::chrono::seconds(20)};
  std::chrono::milliseconds question_wait{std::chrono::minutes(10)};
  std::chrono::milliseconds window_wait{std::chrono::minutes(30)};
};

class BrowserWindow;

// Makes the windows a command opens for a page of its own.
class WindowOpener {
 public:
  struct Opened {
    std::string name;
    std::string address;  // `address`, naming the window when it is a page of ours
    std::shared_ptr<BrowserWindow> window;  // null: no window can be opened
  };
  // A window for the page at `address`, registered under a fresh name.
  virtual Opened OpenChild(const std::string& address) = 0;
  // The window's page ended it (or it went away): its name is free again.
  virtual void CloseChild(BrowserWindow& window) = 0;

 protected:
  ~WindowOpener() = default;
};

class BrowserWindow final : public ITAVHostWindow {
 public:
  // What a command does on the worker: whether the page object handled it, or
  // nothing when there is no page object to run it (the command is refused).
  using Command = std::function<std::optional<bool>()>;

  // A "file://" URL of the framework's → the page's address for it; empty when
  // it has none.
  using AddressOfFile = std::function<std::string(const std::string& file_url)>;

  // Without `opener` a window opened by a command has no result (-1).
  explicit BrowserWindow(AskTimes times, AddressOfFile address_of_file = nullptr,
                         WindowOpener* opener = nullptr);
  // Finishes a command still running.
  ~BrowserWindow() override;
  BrowserWindow(const BrowserWindow&) = delete;
  BrowserWindow& operator=(const BrowserWindow&) = delete;

  // Starts `command` with the page's `answers` (page function → its text) and
  // `document` (the page's URL), and waits for its first stop: `reply` is the JSON
  // to send. A command of an earlier page that nobody answers any more is
  // abandoned first. False, with `why`, when the window cannot run it (an earlier
  // command does not end within `step_wait`, or there is no page object).
  bool Run(Command command, std::map<std::wstring, WStringEx> answers, WStringEx document,
           nlohmann::json* reply, std::string* why) EXCLUDES(mutex_);
  // The page's answer to the question of `step` (kIdYes or kIdNo), or, without an
  // answer, the page asking again after "running"; then waits for the next stop
  // after that step.
  // False, with `why`, for a step that is not the current one or a wrong answer.
  bool Answer(uint64_t step, std::optional<int> answer, nlohmann::json* reply, std::string* why)
      EXCLUDES(mutex_);
  // The page went away: its question, and any the command asks later, are
  // answered No, and a modal dialog of the window ends as cancelled.
  void Abandon() EXCLUDES(mutex_);
  // As a modal dialog: waits until the page ended it (EndDialog) and answers its
  // code; kEndDialogCancel when the page went away, the window was closed or
  // `bound` passed first. The UI lock (ui_lock.h) is let go meanwhile. A window
  // the command of this one opened and waits for goes away with it.
  int WaitForEnd(std::chrono::milliseconds bound) EXCLUDES(mutex_);
  // Abandons a running command, waits until it has ended and closes the window:
  // it runs no command any more. On the command's own thread it only closes.
  void Finish() EXCLUDES(mutex_);
  // Whether this thread runs the window's command.
  bool OnCommandThread() EXCLUDES(mutex_);
  // `ended` is called (on the thread that ends it) each time the window's page
  // ends it or goes away.
  void OnEnd(std::function<void()> ended) EXCLUDES(mutex_);

  // ITAVHostWindow, called by the page object on the worker.
  void EndDialog(int code) override EXCLUDES(mutex_);
  std::optional<WStringEx> CallScript(const WStringEx& name) override EXCLUDES(mutex_);
  std::optional<WStringEx> CallScript(const WStringEx& name, const ScriptValue& argument) override
      EXCLUDES(mutex_);
  int ShowMessageBox(const WStringEx& text, const WStringEx& caption, uint32_t style) override
      EXCLUDES(mutex_);
  int OpenBrowserWindow(const WStringEx& url, int width, int height) override EXCLUDES(mutex_);
  void Hide() override EXCLUDES(mutex_);
  void Show() override EXCLUDES(mutex_);
  // The browser's own timers serve its pages; the framework's are not kept.
  void StartTimer(int, uint32_t) override {}
  void StopTimer(int) override {}
  void LoadFrame(const WStringEx& frame, const WStringEx& url, const WStringEx& parameter) override
      EXCLUDES(mutex_);
  WStringEx GetDocumentUrl() override EXCLUDES(mutex_);
  bool ClickElement(const WStringEx& name) override EXCLUDES(mutex_);
  uintptr_t GetHandle() override { return 0; }

 private:
  // kWaiting: the command waits for a window it opened.
  enum class Stage { kIdle, kRunning, kAsking, kWaiting, kDone };

  void Act(nlohmann::json action) EXCLUDES(mutex_);
  // Waits (bounded) for the worker's next stop after step `answered` (0: any)
  // and fills the reply for it.
  bool ReplyAtNextStop(uint64_t answered, nlohmann::json* reply, std::string* why)
      REQUIRES(mutex_);
  // The page is gone: no question of the command is answered by it any more, and
  // the window the command waits for goes too.
  void AbandonCommand() REQUIRES(mutex_);
  // Whether a command runs (also while it asks or waits).
  bool Busy() const REQUIRES(mutex_) {
    return stage_ == Stage::kRunning || stage_ == Stage::kAsking || stage_ == Stage::kWaiting;
  }
  // Waits until no command runs; false when one still runs at `deadline`.
  bool WaitUntilIdle(std::chrono::steady_clock::time_point deadline) REQUIRES(mutex_);

  // The browser's address for a URL the framework has the page load.
  std::string Address(const WStringEx& url) const;

  const AskTimes times_;
  const AddressOfFile address_of_file_;
  WindowOpener* const opener_;
  platform::Mutex mutex_;
  platform::CondVar changed_;
  Stage stage_ GUARDED_BY(mutex_) = Stage::kIdle;
  // Numbers the stops the page answers: each command and each question.
  uint64_t step_ GUARDED_BY(mutex_) = 0;
  nlohmann::json actions_ GUARDED_BY(mutex_) = nlohmann::json::array();
  nlohmann::json question_ GUARDED_BY(mutex_);
  std::optional<int> answer_ GUARDED_BY(mutex_);
  bool abandoned_ GUARDED_BY(mutex_) = false;
  bool closed_ GUARDED_BY(mutex_) = false;
  bool gone_ GUARDED_BY(mutex_) = false;
  std::optional<int> ended_ GUARDED_BY(mutex_);
  std::function<void()> on_end_ GUARDED_BY(mutex_);
  // One request at a time waits for the worker.
  bool waiting_ GUARDED_BY(mutex_) = false;
  std::optional<bool> handled_ GUARDED_BY(mutex_);
  std::map<std::wstring, WStringEx> answers_ GUARDED_BY(mutex_);
  WStringEx document_ GUARDED_BY(mutex_);
  std::thread worker_ GUARDED_BY(mutex_);
  // The window the command waits for (kWaiting), and its name.
  std::shared_ptr<BrowserWindow> opened_ GUARDED_BY(mutex_);
  std::string opened_name_ GUARDED_BY(mutex_);
};

}  // namespace MRTTAV::tavcenter
