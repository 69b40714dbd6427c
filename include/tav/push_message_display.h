// IPushMessageDisplay: how a hosting product shows the push message the framework
// chose. The messaging system chooses the message (its conditions, the user's
// do-not-display marks, its priority, its trigger and its display schedule) and
// hands it to the display the host registered (IMessagingSystem::
// SetPushMessageDisplay), one method per display kind. The host owns the display
// and keeps it alive while it is registered; the framework calls it on the thread
// that called InvokePushMessage.
#pragma once

#include <cstdint>

#include "tav/wstring_ex.h"

namespace MRTTAV {

// One push message to show.
struct PushMessageDisplay {
  WStringEx message_id;
  WStringEx title;
  int32_t display_type = 0;  // 1 bubble, 2 popup
  // Display size in pixels: the "width" and "height" of the message's content
  // (for a popup its "detail" content first); 0 when it gives none.
  int32_t width = 0;
  int32_t height = 0;
  // Whether to offer the option not to show the message again; the host records
  // the user's choice with IMessagingSystem::SetDoNotDisplay.
  bool offer_do_not_show = true;
  // Bubbles only: wait this long before showing it, and show it this long.
  int32_t delay_ms = 0;
  int32_t duration_ms = 0;
  // The window the host passed to InvokePushMessage.
  uintptr_t parent_window = 0;
};

class IPushMessageDisplay {
 public:
  // Shows a popup (at product launch or exit). True when the host showed it
  // (handled); false leaves it to the framework, which opens it in a push window
  // ("Push") of the host's window service (IMessagingSystem::SetPageHost), when
  // there is one. The message counts as shown either way: its schedule was
  // committed.
  virtual bool ShowPushPopup(const PushMessageDisplay& message) = 0;
  // Shows a bubble (after `delay_ms`, for `duration_ms`). True when handled.
  virtual bool ShowPushBubble(const PushMessageDisplay& message) = 0;

 protected:
  virtual ~IPushMessageDisplay();
};

}  // namespace MRTTAV
