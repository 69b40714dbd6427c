/*
 * Shows one notification with libnotify and blocks in a private GLib main loop until an action, a
 * close, the deadline or a cancel ends it. Show first checks that the library starts, that a
 * service answers and that it shows actions, and returns early otherwise. The two action
 * callbacks, the closed callback and a 100 ms poll share one Waiting record on Show's stack and
 * meet in Finish, where the first to arrive sets the outcome and quits the loop. After the loop
 * each callback that could still reach that record is disconnected or removed before Show returns.
 */
#include "desktop_notification.h"

#include <libnotify/notify.h>

#include <cstring>

namespace MRTTAV::platform {
namespace {

// How often the wait looks at Cancel and at its end.
constexpr guint kPollMilliseconds = 100;
constexpr char kActionCapability[] = "actions";
// Clicking the notification's text chooses the "default" action; the button is
// a second action with the same meaning, for services that show only buttons.
constexpr char kDefaultAction[] = "default";
constexpr char kButtonAction[] = "open";

// State shared by the callbacks and Show; it lives on Show's stack, so nothing may call into it
// once Show has returned.
struct Waiting {
  GMainLoop* loop = nullptr;
  bool done = false;
  NotificationOutcome outcome = NotificationOutcome::kTimedOut;
  std::chrono::steady_clock::time_point end;
  const std::atomic<bool>* cancelled = nullptr;
};

// Only the first call counts: a closed signal after an action, or a poll after either, leaves the
// outcome as it was.
void Finish(Waiting* waiting, NotificationOutcome outcome) {
  if (waiting->done) return;
  waiting->done = true;
  waiting->outcome = outcome;
  g_main_loop_quit(waiting->loop);
}

void OnAction(NotifyNotification*, char*, gpointer data) {
  Finish(static_cast<Waiting*>(data), NotificationOutcome::kActionChosen);
}

void OnClosed(NotifyNotification*, gpointer data) {
  Finish(static_cast<Waiting*>(data), NotificationOutcome::kClosed);
}

// Cancel wins over the deadline when both hold at one poll; returning G_SOURCE_REMOVE once done
// drops this source, which Show must then not remove again.
gboolean OnPoll(gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  if (*waiting->cancelled) {
    Finish(waiting, NotificationOutcome::kCancelled);
  } else if (std::chrono::steady_clock::now() >= waiting->end) {
    Finish(waiting, NotificationOutcome::kTimedOut);
  }
  return waiting->done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

std::string TakeMessage(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown failure";
  if (error != nullptr) g_error_free(error);
  return message;
}

// Reads the service's capability strings, frees each and the list, and fills reason when the list
// is missing or has no "actions" entry.
bool ShowsActions(std::string* reason) {
  GList* capabilities = notify_get_server_caps();
  if (capabilities == nullptr) {
    *reason = "the notification service does not answer";
    return false;
  }
  bool actions = false;
  for (GList* item = capabilities; item != nullptr; item = item->next) {
    if (std::strcmp(static_cast<const char*>(item->data), kActionCapability) == 0) actions = true;
  }
  g_list_free_full(capabilities, g_free);
  if (!actions) *reason = "the notification service shows no actions";
  return actions;
}

}  // namespace

NotificationResult DesktopNotifier::Show(const DesktopNotification& notification,
                                         std::chrono::milliseconds wait) {
  NotificationResult result;
  if (cancelled_) {
    result.outcome = NotificationOutcome::kCancelled;
    return result;
  }
  // A failed start leaves the outcome at its kNoService default, as do the service check below and
  // a refused show.
  if (!notify_is_initted() && !notify_init(notification.app_name.c_str())) {
    result.reason = "the notification library cannot start";
    return result;
  }
  char* name = nullptr;
  if (!notify_get_server_info(&name, nullptr, nullptr, nullptr)) {
    result.reason = "no notification service on the session bus";
    return result;
  }
  // Only the call's success matters; the returned name is freed at once.
  g_free(name);
  if (!ShowsActions(&result.reason)) {
    result.outcome = NotificationOutcome::kNoActions;
    return result;
  }

  NotifyNotification* shown = notify_notification_new(
      notification.summary.c_str(), notification.body.empty() ? nullptr : notification.body.c_str(),
      nullptr);
  notify_notification_set_app_name(shown, notification.app_name.c_str());
  // A positive expire is passed as milliseconds, cast to gint; 0 or less asks for the service's
  // default.
  notify_notification_set_timeout(shown, notification.expire.count() > 0
                                             ? static_cast<gint>(notification.expire.count())
                                             : NOTIFY_EXPIRES_DEFAULT);
  Waiting waiting;
  waiting.loop = g_main_loop_new(nullptr, FALSE);
  // The deadline is fixed before the notification is shown; with a wait of 0 the first poll, after
  // 100 ms, times it out.
  waiting.end = std::chrono::steady_clock::now() + wait;
  waiting.cancelled = &cancelled_;
  // Both actions call OnAction with the same record, so choosing either gives kActionChosen.
  notify_notification_add_action(shown, kDefaultAction, notification.action_label.c_str(),
                                 OnAction, &waiting, nullptr);
  notify_notification_add_action(shown, kButtonAction, notification.action_label.c_str(),
                                 OnAction, &waiting, nullptr);
  const gulong closed = g_signal_connect(shown, "closed", G_CALLBACK(OnClosed), &waiting);

  GError* error = nullptr;
  if (!notify_notification_show(shown, &error)) {
    // A refused show keeps kNoService and never enters the loop.
    result.reason = "the notification service refused it: " + TakeMessage(error);
  } else {
    const guint poll = g_timeout_add(kPollMilliseconds, OnPoll, &waiting);
    g_main_loop_run(waiting.loop);
    result.outcome = waiting.outcome;
    // On timeout or cancel the notification is still up: its closed handler is dropped first so
    // that closing it cannot reach OnClosed, and then it is closed.
    if (result.outcome == NotificationOutcome::kTimedOut ||
        result.outcome == NotificationOutcome::kCancelled) {
      // The poll ended the wait and removed itself.
      g_signal_handler_disconnect(shown, closed);
      notify_notification_close(shown, nullptr);
    } else {
      // When an action or a close ended the loop, the poll source is still registered and is
      // removed here.
      g_source_remove(poll);
    }
  }
  // Still connected after an action, a close or a refused show; dropped before the object is
  // released.
  if (g_signal_handler_is_connected(shown, closed)) g_signal_handler_disconnect(shown, closed);
  notify_notification_clear_actions(shown);
  g_object_unref(shown);
  g_main_loop_unref(waiting.loop);
  return result;
}

}  // namespace MRTTAV::platform
