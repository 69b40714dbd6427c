/*
 * Shows the push message the messaging system chooses for a phase and keeps tavcenter serving
 * while its page is open. RunPushMessages lets the system hand its choice to a
 * CollectingPushDisplay during a UI turn, then opens a popup's page at once. A bubble becomes a
 * desktop notification after its delay; its page opens when the action is chosen or no service can
 * show actions. Each opened page carries a window name from the command endpoint. Once any page
 * was opened, the run waits on PagePresence, and a stop signal ends both that wait and a pending
 * notification.
 */
#include "tools/tavcenter/push_display.h"

#include <algorithm>

#include "support/desktop_notification.h"
#include "tav/platform/programs.h"
#include "tav/platform/text.h"
#include "tools/tavcenter/stop_signals.h"
#include "tools/tavcenter/ui_lock.h"

namespace MRTTAV::tavcenter {
namespace {

// Display types: 1 and 2 select the page's dsptype, and 0 is the type passed to InvokePushMessage.
constexpr int32_t kPopupOrBubble = 0;
constexpr int32_t kBubble = 1;
constexpr int32_t kPopup = 2;
constexpr char kNotificationApp[] = "tavcenter";
constexpr char kOpenAction[] = "Open";
// The push window, as the framework names it and tracks its clicks.
constexpr char kPushWindow[] = "Push";
constexpr wchar_t kPushPageName[] = L"Push";

// How long a person waits for xdg-open to say whether a browser took the page.
constexpr int kBrowserOpenWaitMs = 5000;

}  // namespace

void OpenInBrowser(const std::string& url, std::FILE* err) {
  const platform::Status opened =
      platform::OpenWithDesktopChecked(platform::Utf8ToWide(url), kBrowserOpenWaitMs);
  if (!opened.ok()) {
    std::fprintf(err, "tavcenter: could not open a browser (%s); open the address above\n",
                 opened.message().c_str());
    std::fflush(err);
  }
}

namespace {

// Opens (or prints) the push page of `message`.
void OpenPushPage(PushRun& run, const PushMessageDisplay& message, const char* kind) {
  // When AddWindow yields an empty name, the address carries no tavwnd. Otherwise the name joins
  // the query that PushPageAddress began with "?".
  const std::string window = run.commands.AddWindow(kPushWindow, kPushPageName);
  const std::string url = run.server.BaseUrl() + PushPageAddress(message) +
                          (window.empty() ? std::string() : "&tavwnd=" + window);
  std::fprintf(run.out, "tavcenter: push %s at %s\n", kind, url.c_str());
  std::fflush(run.out);
  if (run.open_browser) OpenInBrowser(run.server.LaunchAddress(url), run.err);
}

// A bubble: its notification after its delay; true when its page was opened.
bool ShowBubble(PushRun& run, const PushMessageDisplay& bubble, StopSignals& stop,
                platform::DesktopNotifier& notifier) {
  // A negative delay_ms sleeps 0 ms rather than a negative duration.
  if (!stop.SleepFor(std::chrono::milliseconds(std::max(0, bubble.delay_ms)))) return false;
  // A duration of 0 or less falls back to kDefaultBubbleDuration, 60 s; the same value sets the
  // notification's expiry and is the time Show is given.
  const std::chrono::milliseconds duration =
      bubble.duration_ms > 0 ? std::chrono::milliseconds(bubble.duration_ms)
                             : std::chrono::milliseconds(kDefaultBubbleDuration);
  platform::DesktopNotification notification;
  notification.app_name = kNotificationApp;
  notification.summary =
      platform::WideToUtf8(bubble.title.empty() ? bubble.message_id : bubble.title);
  notification.action_label = kOpenAction;
  notification.expire = duration;
  const platform::NotificationResult shown = notifier.Show(notification, duration);
  // Only a chosen action, or a desktop that cannot offer the action, opens the page; a
  // notification closed, timed out or cancelled leaves the bubble shown as a notification only.
  switch (shown.outcome) {
    case platform::NotificationOutcome::kActionChosen:
      OpenPushPage(run, bubble, "bubble");
      return true;
    case platform::NotificationOutcome::kNoService:
    case platform::NotificationOutcome::kNoActions:
      std::fprintf(run.out,
                   "tavcenter: no desktop notification (%s): the bubble opens in the browser\n",
                   shown.reason.c_str());
      OpenPushPage(run, bubble, "bubble");
      return true;
    case platform::NotificationOutcome::kClosed:
    case platform::NotificationOutcome::kTimedOut:
    case platform::NotificationOutcome::kCancelled:
      break;
  }
  return false;
}

}  // namespace

bool CollectingPushDisplay::ShowPushPopup(const PushMessageDisplay& message) {
  popup = message;
  return true;
}

bool CollectingPushDisplay::ShowPushBubble(const PushMessageDisplay& message) {
  bubble = message;
  return true;
}

// Example: id M1, 400 by 300, do-not-show offered and display type 2 give
// ui/PushMsg.htm?msgid=M1&width=400&height=300&dnd=1&dsptype=popup. Any type other than 1 or 2,
// such as 0, gives dsptype=custom.
std::string PushPageAddress(const PushMessageDisplay& message) {
  const char* type = message.display_type == kBubble  ? "bubble"
                     : message.display_type == kPopup ? "popup"
                                                      : "custom";
  // A message id from the server must not end or extend the page's query.
  return std::string(kPushPage) +
         "?msgid=" + PercentEncoded(platform::WideToUtf8(message.message_id)) +
         "&width=" + std::to_string(message.width) + "&height=" + std::to_string(message.height) +
         "&dnd=" + (message.offer_do_not_show ? "1" : "0") + "&dsptype=" + type;
}

int RunPushMessages(int phase, PushRun& run) {
  CollectingPushDisplay display;
  {
    // The system's pointer to `display` is cleared before the turn ends, so nothing holds it past
    // this block.
    UiTurn turn;  // the server already answers, so a page's call may come meanwhile
    run.system.SetPushMessageDisplay(&display);
    run.system.InvokePushMessage(phase, kPopupOrBubble, 0);
    run.system.SetPushMessageDisplay(nullptr);
  }
  if (!display.popup && !display.bubble) {
    std::fputs("tavcenter: no push message is due\n", run.out);
    return 0;
  }
  platform::DesktopNotifier notifier;
  // A signal stops the presence wait and cancels a notification being shown.
  StopSignals stop([&run, &notifier] {
    run.presence.Stop();
    notifier.Cancel();
  });
  bool opened = false;
  if (display.popup) {
    OpenPushPage(run, *display.popup, "popup");
    opened = true;
  }
  if (display.bubble) {
    if (ShowBubble(run, *display.bubble, stop, notifier)) {
      opened = true;
    } else if (!stop.stopped()) {
      std::fprintf(run.out, "tavcenter: push bubble %s was shown as a desktop notification\n",
                   platform::WideToUtf8(display.bubble->message_id).c_str());
    }
  }
  std::fflush(run.out);
  // Waits only when a page was opened; a first_visit of 60000 ms prints "60 s". The exit code is 0
  // in every outcome.
  if (opened && run.presence.WaitUntilClosed(run.times) == PagePresence::Outcome::kNoneCame) {
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(run.times.first_visit);
    std::fprintf(run.err, "tavcenter: the browser showed no push page within %lld s; stopping\n",
                 static_cast<long long>(waited.count()));
  }
  return 0;
}

}  // namespace MRTTAV::tavcenter
