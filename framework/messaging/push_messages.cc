// The messaging system's push messages: which popup or bubble is due, and handing
// the chosen one to the host's display.
#include <cstdint>
#include <exception>

#include "framework/base/guarded_call.h"
#include "framework/messaging/messaging_system.h"
#include "framework/names/response_xpaths.h"
#include "framework/retrieval/message_data.h"
#include "framework/base/decimal_text.h"
#include "tav/logger.h"

namespace MRTTAV {
namespace {

constexpr wchar_t kBeforePopupCallbackLog[] = L"before OPM-P callback";
constexpr wchar_t kAfterPopupCallbackLog[] = L"after OPM-P callback";
constexpr wchar_t kBeforeBubbleCallbackLog[] = L"before OPM-B callback";
constexpr wchar_t kInvokeOkLog[] = L"InvokePushMessage OK";
// Bubble delay and duration attributes are read in seconds and turned into milliseconds here, so a
// delay attribute of "5" becomes a delay_ms of 5000.
constexpr int kMillisecondsPerSecond = 1000;
// A popup's duration: it stays until the user or its page closes it.
constexpr int32_t kUntilClosed = -1;

// The attribute text is read as a 64-bit decimal and then narrowed to int32_t.
int32_t DecimalAttribute(XmlNode node, const wchar_t* name) {
  return static_cast<int32_t>(ReadDecimalInt64(node.GetAttribute(name)));
}

// An attribute of the message's content of `content_type`, or of the content it
// is shown from when `content_type` is empty; empty when it has none.
WStringEx ContentAttribute(XmlNode message, WStringEx content_type, const wchar_t* attribute) {
  // An empty `content_type` is replaced by the handler's display content type; when that is empty
  // too, no node is looked up and the result is empty.
  if (content_type.empty()) content_type = CMsgXMLHandler::GetDisplayContentType(message);
  if (content_type.empty()) return WStringEx();
  XmlNode node =
      message.SelectSingleNode(WStringEx::Format(kContentAttributeXPath, content_type, attribute));
  return node ? WStringEx(node.Text()) : WStringEx();
}

// A bubble's size is its displayed content's; a popup's its detail content's,
// else (when that has none) its displayed content's.
int32_t DisplaySize(XmlNode message, int32_t display_type, const wchar_t* attribute) {
  WStringEx size;
  // A popup first tries its detail content: a detail width of "600" wins, and only when the detail
  // content has no width does the displayed content's width apply. Bubbles go straight to the
  // displayed content.
  if (display_type == kPushDisplayPopup) {
    size = ContentAttribute(message, kDetailContentType, attribute);
  }
  if (size.empty()) size = ContentAttribute(message, WStringEx(), attribute);
  return static_cast<int32_t>(ReadDecimalInt64(size));
}

// Builds what the host's display or the push window receives. Delay and duration are filled only
// for bubbles; a popup keeps PushMessageDisplay's own values for them.
PushMessageDisplay DescribePush(XmlNode message, int32_t display_type, uintptr_t parent_window) {
  PushMessageDisplay shown;
  shown.message_id = message.GetAttribute(kIdAttribute);
  shown.title = message.GetAttribute(kTitleAttribute);
  shown.display_type = display_type;
  // The do-not-show option is offered unless the attribute equals kDoNotShowOptionAbsent, compared
  // without regard to case.
  shown.offer_do_not_show = !WStringEx(message.GetAttribute(kPushDoNotShowOptionAttribute))
                                 .EqualsNoCase(kDoNotShowOptionAbsent);
  shown.parent_window = parent_window;
  shown.width = DisplaySize(message, display_type, kWidthAttribute);
  shown.height = DisplaySize(message, display_type, kHeightAttribute);
  if (display_type == kPushDisplayBubble) {
    shown.delay_ms = DecimalAttribute(message, kPushBubbleDelayAttribute) * kMillisecondsPerSecond;
    shown.duration_ms = DecimalAttribute(message, kDurationAttribute) * kMillisecondsPerSecond;
  }
  return shown;
}

}  // namespace

// Popups are asked for by the combined value and by the popup-only value, never by the bubble-only
// value.
bool AsksPushPopups(int which) {
  return which == kPushPopupOrBubble || which == kPushPopupOnly;
}

// Bubbles belong only to the startup phase or to any phase. A call for another phase with
// kPushPopupOrBubble therefore looks at popups alone.
bool AsksPushBubbles(int phase, int which) {
  return (which == kPushPopupOrBubble || which == kPushBubbleOnly) &&
         (phase == kPhaseStartup || phase == kPhaseAny);
}

PushChoice CMessagingSystem::ChoosePushPopup(int phase, bool commit, PushFilterReport* report,
                                             bool look_only) {
  // Without a message-data object there is no product context, and an empty PushChoice with
  // nothing chosen is returned.
  if (message_data_ == nullptr) return PushChoice();
  return message_data_->ChoosePushMessage(kPushDisplayPopup, phase, commit, schedule_clock_,
                                          report, look_only);
}

PushChoice CMessagingSystem::ChoosePushBubble(bool commit, PushFilterReport* report,
                                              bool look_only) {
  if (message_data_ == nullptr) return PushChoice();
  // Bubbles are always chosen for kPhaseStartup, which is the only phase AsksPushBubbles lets
  // through besides kPhaseAny.
  return message_data_->ChoosePushMessage(kPushDisplayBubble, kPhaseStartup, commit,
                                          schedule_clock_, report, look_only);
}

bool CMessagingSystem::ArePushPopupsHeldBack(int phase) const {
  // Popups are held back only when a main core exists and its host UI state suppresses popups for
  // `phase`; with no main core they are not held back.
  WTAVCoreBase* main = message_data_ != nullptr ? message_data_->GetMainCore() : nullptr;
  return main != nullptr && main->GetHostUiState().SuppressesPopups(phase);
}

bool CMessagingSystem::IsPushMessageScheduled(const WStringEx& message_id, bool commit) {
  return message_data_ != nullptr &&
         message_data_->IsPushMessageScheduled(message_id, commit, schedule_clock_);
}

bool CMessagingSystem::IsPushMessageDue(int32_t phase, int32_t which) {
  CTAVPerformanceLogger timer(kPushMessageDueTimer);
  // This check runs before the guarded call, so a facade without a main core answers false
  // directly.
  if (message_data_ == nullptr || message_data_->GetMainCore() == nullptr) return false;
  return GuardedCall(L"IsPushMessageDue", false, [&] {
    bool due = false;
    // With `commit` false the choice only looks, so asking whether a message is due does not use
    // up its schedule. A bubble is checked only when no popup is due.
    if (!ArePushPopupsHeldBack(phase) && AsksPushPopups(which)) {
      due = static_cast<bool>(ChoosePushPopup(phase, false).chosen);
    }
    if (!due && AsksPushBubbles(phase, which)) {
      due = static_cast<bool>(ChoosePushBubble(false).chosen);
    }
    return due;
  });
}

int32_t CMessagingSystem::InvokePushMessage(int32_t phase, int32_t which, uintptr_t parent_window) {
  if (message_data_ == nullptr || message_data_->GetMainCore() == nullptr) return -1;
  return GuardedCall(L"InvokePushMessage", int32_t{-1}, [&] {
    int32_t result = -1;
    // Held-back popups still count as success (0) without anything shown, and the bubble step
    // below runs either way. The result is -1 only when nothing was held back and nothing was
    // shown.
    if (ArePushPopupsHeldBack(phase)) {
      result = 0;
    } else if (AsksPushPopups(which) && ShowPushPopup(phase, parent_window)) {
      result = 0;
    }
    // This step also runs after a popup was shown, so one call can show both a popup and a bubble.
    if (AsksPushBubbles(phase, which) && ShowPushBubble(parent_window)) result = 0;
    if (result == 0) CTAVLogger::Log(kInvokeOkLog, 2);
    return result;
  });
}

bool CMessagingSystem::ShowPushPopup(int phase, uintptr_t parent_window) {
  // Committing here records the schedule before any display is tried, which is why a failed
  // display still counts as shown.
  const PushChoice choice = ChoosePushPopup(phase, true);
  if (!choice.chosen) return false;
  const PushMessageDisplay shown = DescribePush(choice.chosen, kPushDisplayPopup, parent_window);
  bool handled = false;
  if (push_display_ != nullptr) {
    CTAVLogger::Log(kBeforePopupCallbackLog, 0);
    handled = push_display_->ShowPushPopup(shown);
    CTAVLogger::Log(kAfterPopupCallbackLog, 0);
  }
  // A popup the host's display did not take opens in a push window of the host's
  // window service; the message counts as shown either way (its schedule was
  // committed), so a product without either does not offer it at every launch.
  if (!handled) OpenPushDialog(shown);
  // This flag is set whether the host's display or the push window showed the popup, and also when
  // the window did not open.
  push_popup_shown_ = true;
  return true;
}

bool CMessagingSystem::ShowPushBubble(uintptr_t parent_window) {
  const PushChoice choice = ChoosePushBubble(true);
  if (!choice.chosen) return false;
  const PushMessageDisplay shown = DescribePush(choice.chosen, kPushDisplayBubble, parent_window);
  bool handled = false;
  if (push_display_ != nullptr) {
    CTAVLogger::Log(kBeforeBubbleCallbackLog, 0);
    handled = push_display_->ShowPushBubble(shown);
  }
  // Bubbles fall back to the push window the same way, but they never set push_popup_shown_.
  if (!handled) OpenPushDialog(shown);
  return true;
}

bool CMessagingSystem::OpenPushDialog(const PushMessageDisplay& shown) {
  PushDialogParams params;
  params.message_id = shown.message_id;
  params.title = shown.title;
  params.display_type = shown.display_type;
  params.width = shown.width;
  params.height = shown.height;
  params.show_option = shown.offer_do_not_show;
  // A popup opens with no delay and stays until closed; a bubble uses the delay and duration
  // DescribePush converted to milliseconds.
  const bool bubble = shown.display_type == kPushDisplayBubble;
  return windows_.OpenPushDialog(message_data_, params, bubble ? shown.delay_ms : 0,
                                 bubble ? shown.duration_ms : kUntilClosed);
}

}  // namespace MRTTAV
