// CPushMsgDlg: the window of one push popup or bubble. It is the message page
// "Push" of its window (clicks are tracked with that source), knows its address
// and size, places a bubble at the corner of the desktop's work area and ends a
// bubble once its time has passed.
//
// The window opens on GetAddress(); right after, OnInitDialog sizes and places it
// and starts the bubble's timer (timer 1, every 500 ms, ending the dialog with
// code 1 on the first tick after the duration; a bubble with a delay stays hidden
// for that many ticks first). Used on the host's one thread.
#pragma once

#include <cstdint>
#include <optional>

#include "framework/presentation/tav_message_page.h"

namespace MRTTAV {

inline constexpr wchar_t kPushPage[] = L"pushmsg";
inline constexpr wchar_t kPushPageName[] = L"Push";
inline constexpr wchar_t kPushPlacement[] = L"Push";
inline constexpr wchar_t kPushAddressFormat[] = L"%s?msgid=%s&width=%d&height=%d&dnd=%d&dsptype=%s";
inline constexpr wchar_t kPushInitStartedLog[] = L" CPushMsgDlg::OnInitDialog - started";
inline constexpr wchar_t kPushInitEndLog[] = L" CPushMsgDlg::OnInitDialog - end";
inline constexpr wchar_t kNoPushPageLog[] =
    L"CPushMsgDlg: the product has no page \"pushmsg\"; push message %s not shown";
inline constexpr int32_t kPushDialogFrameHeight = 70;
inline constexpr int kPushTimerId = 1;
inline constexpr uint32_t kPushTimerPeriodMs = 500;
inline constexpr int32_t kPushDisplayTypeBubble = 1;
inline constexpr int32_t kPushDisplayTypePopup = 2;

// One push message to show.
struct PushDialogParams {
  WStringEx message_id;
  WStringEx title;
  int32_t display_type = 0;  // 1 bubble, 2 popup
  int32_t width = 0;
  int32_t height = 0;        // as the message asks, without the frame
  bool show_option = true;   // offer "do not show again"
};

class CPushMsgDlg : public CTAVMessagePage {
 public:
  CPushMsgDlg(ITAVHostWindow& window, PageServices& services, ITAVUIResources* resources,
              const PushDialogParams& params);

  // Bubbles: how long the bubble stays, in milliseconds; -1 (popups): until closed.
  void SetDuration(int32_t milliseconds) { duration_ms_ = milliseconds; }
  // Bubbles: how long the window stays hidden before it shows (counted in the
  // same ticks); the duration counts from then.
  void SetDelay(int32_t milliseconds) { delay_ms_ = milliseconds; }
  const WStringEx& GetTitle() const { return params_.title; }

  // The page "pushmsg" with the query of the message id, the size, the
  // do-not-show option and the display type; empty when the product has no such
  // page.
  WStringEx GetAddress() const;
  // The window's client area: width × (height + 70).
  WindowPlacement GetPlacement(const std::optional<WorkArea>& work_area) const;
  // Sizes the window and, for a bubble, places it in `work_area` and starts its
  // timer.
  void OnInitDialog(const std::optional<WorkArea>& work_area);
  void OnTimer(int id) override;
  int32_t GetElapsed() const { return elapsed_ms_; }

 private:
  bool IsTimed() const { return duration_ms_ >= 0; }

  PushDialogParams params_;
  int32_t duration_ms_ = -1;
  int32_t delay_ms_ = 0;
  int32_t elapsed_ms_ = 0;
};

// A bubble's top-left corner: 5 % of the work area's width and height away from
// its bottom-right corner.
WindowPlacement PlaceBubble(WindowPlacement placement, const WorkArea& work_area);

}  // namespace MRTTAV
