// A desktop notification: a short text the desktop shows at its corner for a
// while, with one action the person can choose ("Open"), through the
// freedesktop notification service on the session bus.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace MRTTAV::platform {

struct DesktopNotification {
  std::string app_name;      // UTF-8, as every text here
  std::string summary;       // the first line
  std::string body;          // may be empty
  std::string action_label;  // the action's button ("Open"); clicking the text chooses it too
  // How long the service shows it; 0: the service's own default.
  std::chrono::milliseconds expire{0};
};

enum class NotificationOutcome {
  kActionChosen,  // the person chose the action
  kClosed,        // dismissed, or expired and closed by the service
  kTimedOut,      // still there when the wait ended: closed by us
  kCancelled,     // Cancel() ended the wait: closed by us
  kNoService,     // no session bus, or no notification service on it
  kNoActions,     // a service that shows no actions: nothing was shown
};

struct NotificationResult {
  NotificationOutcome outcome = NotificationOutcome::kNoService;
  std::string reason;  // why, for kNoService and kNoActions
};

// One notification at a time. Show blocks the calling thread; Cancel may come
// from any other thread.
class DesktopNotifier {
 public:
  // Shows `notification` and waits until the person chose its action or closed
  // it, the service closed it, `wait` passed or Cancel was called; a notification
  // still shown then is closed, so that no action is left that nobody answers.
  NotificationResult Show(const DesktopNotification& notification,
                          std::chrono::milliseconds wait);
  // Ends a Show that waits (within a tenth of a second), and any Show after it.
  void Cancel() { cancelled_ = true; }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace MRTTAV::platform
