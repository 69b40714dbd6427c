// tavcenter --launch and --exit: the push message of a product's launch or exit.
// The messaging system chooses it (InvokePushMessage: conditions, "do not
// display" marks, priority, trigger and display schedule, which it commits) and
// hands it to tavcenter's display:
//
// - a popup opens the product's push page (TAVUI/PushMsg.htm) in the browser;
// - a bubble waits its delay and becomes a desktop notification for its
//   duration, whose action opens the same page; without a notification service
//   (or one that shows no actions) the page opens in the browser at once.
//
// The page's address carries the message and how to show it, as the framework's
// push window has it: "?msgid=ID&width=W&height=H&dnd=1|0&dsptype=popup|bubble",
// and the name of its window ("&tavwnd=Push-1"), whose page objects are the
// framework's push window's: its clicks are tracked as "Push"'s.
// tavcenter serves while a page it opened is open (page_presence.h) and ends
// after that.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "tav/messaging_system.h"
#include "tav/push_message_display.h"
#include "tools/tavcenter/center_server.h"
#include "tools/tavcenter/command_endpoint.h"
#include "tools/tavcenter/page_presence.h"

namespace MRTTAV::tavcenter {

inline constexpr char kPushPage[] = "ui/PushMsg.htm";
// How long a bubble's notification stays when the message gives no duration.
inline constexpr std::chrono::seconds kDefaultBubbleDuration{60};

// Takes what the messaging system chose, to be shown once it has returned.
class CollectingPushDisplay final : public IPushMessageDisplay {
 public:
  bool ShowPushPopup(const PushMessageDisplay& message) override;
  bool ShowPushBubble(const PushMessageDisplay& message) override;

  std::optional<PushMessageDisplay> popup;
  std::optional<PushMessageDisplay> bubble;
};

// The push page's address below the server's base ("ui/PushMsg.htm?msgid=...").
std::string PushPageAddress(const PushMessageDisplay& message);

struct PushRun {
  IMessagingSystem& system;
  CenterServer& server;  // started
  CommandEndpoint& commands;  // names the window of each page opened
  PagePresence& presence;
  bool open_browser = true;  // false: print the addresses only
  PresenceTimes times;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// Shows the push message of `phase` (0 launch, 1 exit) and serves its page while
// it is open. Returns the exit code (0 also when nothing was due). Ends early on
// SIGINT or SIGTERM, which the caller blocked.
int RunPushMessages(int phase, PushRun& run);

// Asks the desktop to open `url` in the browser; when it cannot (no desktop, no
// xdg-open), says so on `err` and to open the address printed before.
void OpenInBrowser(const std::string& url, std::FILE* err);

}  // namespace MRTTAV::tavcenter
