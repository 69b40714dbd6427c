/*
 * Connects the framework's page objects, which call their host window synchronously, to a browser
 * page that talks in request and reply pairs. Run starts a command on worker_ and Answer resumes
 * it; both end in ReplyAtNextStop, which waits under mutex_ for stage_ to reach a stop and turns
 * that stop into JSON. The ITAVHostWindow calls on the worker either queue actions or, for a
 * yes/no box or an opened child window, change stage_, advance step_ and block on changed_ until
 * the page answers, leaves, or a time bound passes. Every change to the guarded state signals
 * changed_, and each waiter rechecks its condition. Abandon and Finish set abandoned_, so pending
 * stops resolve as No or as cancelled and the worker can run to its end.
 */
#include "tools/tavcenter/ask_window.h"

#include <utility>

#include "tav/platform/text.h"
#include "tools/tavcenter/ui_lock.h"

namespace MRTTAV::tavcenter {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The buttons of a message box: the low four bits of its style.
constexpr uint32_t kButtonsMask = 0xF;

std::string Utf8(const WStringEx& text) { return platform::WideToUtf8(text); }

bool Refuse(std::string* why, const std::string& reason) {
  *why = reason;
  return false;
}

}  // namespace

BrowserWindow::BrowserWindow(AskTimes times, AddressOfFile address_of_file,
                             WindowOpener* opener)
    : times_(times), address_of_file_(std::move(address_of_file)), opener_(opener) {}

// Uses the mapped address when address_of_file_ gives a non-empty one, and the URL text unchanged
// otherwise.
std::string BrowserWindow::Address(const WStringEx& url) const {
  const std::string text = Utf8(url);
  const std::string address = address_of_file_ ? address_of_file_(text) : std::string();
  return address.empty() ? text : address;
}

BrowserWindow::~BrowserWindow() { Finish(); }

bool BrowserWindow::Run(Command command, std::map<std::wstring, WStringEx> answers,
                        WStringEx document, json* reply, std::string* why) {
  platform::MutexLock lock(mutex_);
  if (closed_) return Refuse(why, "the window is closed (tavcenter is stopping)");
  // Only one request at a time may wait on the worker; a second Run meanwhile is refused rather
  // than queued.
  if (waiting_) return Refuse(why, "the window's page is still waiting for its last command");
  // A command nobody answers any more: the page that sent it went away.
  AbandonCommand();
  // The earlier command's pending question has just been answered No by the abandon, so it can
  // move on; it gets at most step_wait to end.
  if (!WaitUntilIdle(Clock::now() + times_.step_wait)) {
    return Refuse(why, "the window's last command has not ended yet; try again");
  }
  stage_ = Stage::kRunning;
  // Each command gets a fresh step, so an Answer for an older step is refused.
  ++step_;
  actions_ = json::array();
  question_ = json();
  abandoned_ = false;
  handled_.reset();
  answers_ = std::move(answers);
  document_ = std::move(document);
  // The lambda holds `this`; its last act is setting kDone under the lock, after which it touches
  // no member, so a join afterwards returns promptly.
  worker_ = std::thread([this, command = std::move(command)] {
    const std::optional<bool> handled = command();
    platform::MutexLock done(mutex_);
    handled_ = handled;
    stage_ = Stage::kDone;
    changed_.SignalAll();
  });
  // 0 means any stop counts, so the first question or opened window is reported at once.
  return ReplyAtNextStop(0, reply, why);
}

bool BrowserWindow::Answer(uint64_t step, std::optional<int> answer, json* reply,
                           std::string* why) {
  platform::MutexLock lock(mutex_);
  if (waiting_) return Refuse(why, "the window's page is already waiting for this command");
  // kIdle means the command's result has already been sent.
  if (step != step_ || stage_ == Stage::kIdle) {
    return Refuse(why, "no command of the window waits at step " + std::to_string(step) +
                           " (it has ended, or its question was answered No after a while)");
  }
  // Without an answer this is a poll after "running", and it only waits again.
  if (answer) {
    if (stage_ != Stage::kAsking) return Refuse(why, "the command asks no question now");
    if (*answer != kIdYes && *answer != kIdNo) {
      return Refuse(why, "the answer to a question is 6 (yes) or 7 (no)");
    }
    answer_ = answer;
    stage_ = Stage::kRunning;
    changed_.SignalAll();
  }
  // Passing `step` makes the question just answered not count as a stop, so the reply shows the
  // next one.
  return ReplyAtNextStop(step, reply, why);
}

void BrowserWindow::Abandon() {
  std::function<void()> ended;
  {
    platform::MutexLock lock(mutex_);
    // gone_ wakes WaitForEnd, which then returns kEndDialogCancel.
    gone_ = true;
    AbandonCommand();
    ended = on_end_;
  }
  // The callback runs outside the lock, so it may call back into this window.
  if (ended) ended();
}

void BrowserWindow::OnEnd(std::function<void()> ended) {
  platform::MutexLock lock(mutex_);
  on_end_ = std::move(ended);
}

void BrowserWindow::AbandonCommand() {
  abandoned_ = true;
  // Windows lock downwards only (a window never locks the one that opened it).
  if (opened_) opened_->Abandon();
  // Wakes every wait on changed_ so that each one rechecks abandoned_.
  changed_.SignalAll();
}

int BrowserWindow::WaitForEnd(std::chrono::milliseconds bound) {
  // Created before the mutex is taken, so the UI lock is released for the whole wait.
  UiWait wait;
  platform::MutexLock lock(mutex_);
  const Clock::time_point deadline = Clock::now() + bound;
  while (!ended_ && !gone_ && !closed_) {
    // A timeout ends the loop; with ended_ still unset, the result is cancel.
    if (!changed_.WaitUntil(mutex_, deadline)) break;
  }
  return ended_.value_or(kEndDialogCancel);
}

bool BrowserWindow::OnCommandThread() {
  platform::MutexLock lock(mutex_);
  return worker_.joinable() && worker_.get_id() == std::this_thread::get_id();
}

void BrowserWindow::Finish() {
  // The command may need the UI lock to end.
  UiWait wait;
  platform::MutexLock lock(mutex_);
  // closed_ makes later Run calls refuse and wakes WaitForEnd as closed.
  closed_ = true;
  AbandonCommand();
  // The command closes its own window: it ends by itself, and is joined by
  // whoever destroys the window.
  if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id()) return;
  while (Busy()) changed_.Wait(mutex_);
  // A request waiting for the command takes its end (a dialog's "Continue"
  // closes its window while the page waits for the reply); it holds the window.
  if (waiting_) return;
  // Reached only when no request waits; otherwise the waiting ReplyAtNextStop joins the worker
  // when it sees kDone.
  if (worker_.joinable()) worker_.join();
  stage_ = Stage::kIdle;
}

bool BrowserWindow::WaitUntilIdle(Clock::time_point deadline) {
  while (Busy()) {
    // A wait that times out fails only if the command is still busy, so a signal that races the
    // deadline is not lost.
    if (!changed_.WaitUntil(mutex_, deadline) && Busy()) return false;
  }
  // The worker set kDone as the last thing it does under the lock.
  if (worker_.joinable()) worker_.join();
  stage_ = Stage::kIdle;
  return true;
}

bool BrowserWindow::ReplyAtNextStop(uint64_t answered, json* reply, std::string* why) {
  // Marks this request as the one waiting for the worker; Run and Answer refuse others until it
  // returns.
  waiting_ = true;
  const Clock::time_point deadline = Clock::now() + times_.step_wait;
  // A question the page has answered, or that is to be answered No, is no stop;
  // nor is a window the page has opened already.
  while (stage_ == Stage::kRunning ||
         (stage_ == Stage::kAsking && (abandoned_ || step_ == answered)) ||
         (stage_ == Stage::kWaiting && (abandoned_ || step_ == answered))) {
    // On timeout the loop ends with whatever stage holds; kRunning, for example, gives the
    // "running" reply.
    if (!changed_.WaitUntil(mutex_, deadline)) break;
  }
  waiting_ = false;
  // The queued actions move into the reply and the queue is emptied, so each action is sent once.
  json out = {{"actions", std::exchange(actions_, json::array())}};
  switch (stage_) {
    case Stage::kRunning:
      out["step"] = step_;
      out["running"] = true;
      break;
    case Stage::kAsking:
      out["step"] = step_;
      out["ask"] = question_;
      break;
    case Stage::kWaiting:
      out["step"] = step_;
      out["wait"] = opened_name_;
      break;
    case Stage::kDone:
      // The worker has ended: joining it and returning to kIdle lets the next Run start.
      if (worker_.joinable()) worker_.join();
      stage_ = Stage::kIdle;
      // An empty handled_ means the command reported no page object.
      if (!handled_) {
        return Refuse(why, "there is no page for the command (the messaging system is not ready)");
      }
      out["handled"] = *handled_;
      break;
    case Stage::kIdle:
      return Refuse(why, "the command was ended before it answered (tavcenter is stopping)");
  }
  *reply = std::move(out);
  return true;
}

void BrowserWindow::Act(json action) {
  platform::MutexLock lock(mutex_);
  actions_.push_back(std::move(action));
}

void BrowserWindow::EndDialog(int code) {
  std::function<void()> ended;
  {
    platform::MutexLock lock(mutex_);
    // Only the first code counts; later calls still run on_end_ and queue an "end" action.
    if (!ended_) ended_ = code;
    changed_.SignalAll();
    ended = on_end_;
  }
  if (ended) ended();
  Act({{"do", "end"}, {"code", code}});
}

std::optional<WStringEx> BrowserWindow::CallScript(const WStringEx& name) {
  {
    platform::MutexLock lock(mutex_);
    const auto answer = answers_.find(name);
    // A function the page answered with its command returns that text; any other call is queued as
    // an action, and its result never reaches the framework.
    if (answer != answers_.end()) return answer->second;
  }
  Act({{"do", "call"}, {"name", Utf8(name)}});
  return std::nullopt;
}

std::optional<WStringEx> BrowserWindow::CallScript(const WStringEx& name,
                                                   const ScriptValue& argument) {
  json value;
  // The variant's bool, 32-bit number or text becomes the matching JSON value.
  if (const bool* flag = std::get_if<bool>(&argument)) value = *flag;
  if (const int32_t* number = std::get_if<int32_t>(&argument)) value = *number;
  if (const WStringEx* text = std::get_if<WStringEx>(&argument)) value = Utf8(*text);
  Act({{"do", "call"}, {"name", Utf8(name)}, {"argument", value}});
  return std::nullopt;
}

int BrowserWindow::ShowMessageBox(const WStringEx& text, const WStringEx& caption,
                                  uint32_t style) {
  // Any box other than Yes/No is shown as a message action and answered OK at once, without a
  // stop.
  if ((style & kButtonsMask) != kMbYesNo) {
    Act({{"do", "message"}, {"text", Utf8(text)}, {"caption", Utf8(caption)}});
    return kIdOk;
  }
  // Other pages' calls go on while the person thinks.
  UiWait wait;
  platform::MutexLock lock(mutex_);
  // An abandoned command gets No without asking.
  if (abandoned_) return kIdNo;
  // A new step for each question lets Answer tell this question apart from older ones.
  ++step_;
  question_ = {{"text", Utf8(text)},
               {"caption", Utf8(caption)},
               {"buttons", "yesno"},
               {"default", (style & kMbDefButton2) != 0 ? kIdNo : kIdYes}};
  answer_.reset();
  stage_ = Stage::kAsking;
  changed_.SignalAll();
  const Clock::time_point deadline = Clock::now() + times_.question_wait;
  // Waits for Answer to store answer_ and set kRunning, for an abandon, or for question_wait to
  // pass.
  while (stage_ == Stage::kAsking && !abandoned_) {
    if (!changed_.WaitUntil(mutex_, deadline)) break;
  }
  if (stage_ == Stage::kAsking) {
    // Nobody answered in time: the page is taken as gone, its later questions too.
    abandoned_ = true;
    stage_ = Stage::kRunning;
  }
  changed_.SignalAll();
  // No when the time ran out or the page left without answering.
  return answer_.value_or(kIdNo);
}

int BrowserWindow::OpenBrowserWindow(const WStringEx& url, int width, int height) {
  json open = {{"do", "open"}, {"url", Address(url)}, {"width", width}, {"height", height}};
  // Without an opener, the page only receives the open action and the framework gets -1.
  if (opener_ == nullptr) {
    Act(std::move(open));
    return -1;
  }
  const WindowOpener::Opened child = opener_->OpenChild(open["url"].get<std::string>());
  // OpenChild gave no window: the result is -1 and no action is queued.
  if (!child.window) return -1;
  open["url"] = child.address;
  open["window"] = child.name;
  {
    platform::MutexLock lock(mutex_);
    actions_.push_back(std::move(open));
    if (abandoned_) {
      // Nobody is there to open it.
      child.window->Abandon();
    } else {
      ++step_;
      opened_ = child.window;
      opened_name_ = child.name;
      stage_ = Stage::kWaiting;
      changed_.SignalAll();
    }
  }
  // Waits outside the lock; an abandon of this window reaches the child through opened_.
  const int code = child.window->WaitForEnd(times_.window_wait);
  {
    platform::MutexLock lock(mutex_);
    if (stage_ == Stage::kWaiting) stage_ = Stage::kRunning;
    opened_.reset();
    changed_.SignalAll();
  }
  // The child's name is released only after its end is known.
  opener_->CloseChild(*child.window);
  // A page that continued has done what it was opened for.
  return code == kEndDialogOk ? 0 : code;
}

void BrowserWindow::Hide() { Act({{"do", "hide"}}); }

void BrowserWindow::Show() { Act({{"do", "show"}}); }

void BrowserWindow::LoadFrame(const WStringEx& frame, const WStringEx& url,
                              const WStringEx& parameter) {
  // Frame URLs pass through Address, as the URLs of opened windows do.
  Act({{"do", "frame"}, {"frame", Utf8(frame)}, {"url", Address(url)}, {"parameter", Utf8(parameter)}});
}

WStringEx BrowserWindow::GetDocumentUrl() {
  platform::MutexLock lock(mutex_);
  return document_;
}

bool BrowserWindow::ClickElement(const WStringEx& name) {
  Act({{"do", "click"}, {"name", Utf8(name)}});
  // Always reports success, because the click itself happens later in page script.
  return true;
}

}  // namespace MRTTAV::tavcenter
