/*
 * Implements the push popup or bubble page: it builds its address from the product's "pushmsg"
 * resource and sizes its client area as the asked height plus a fixed frame. A timed window, one
 * whose duration is not negative, is placed near the work area's bottom-right corner and driven by
 * a repeating timer. Each tick first counts down the delay, showing the window when the delay runs
 * out, then counts elapsed time until the duration is passed, and then ends the dialog. Other
 * timer ids, and an untimed window's ticks, go to the base page.
 */
#include "framework/presentation/push_msg_dlg.h"

#include "tav/logger.h"

namespace MRTTAV {
namespace {

const wchar_t* DisplayTypeName(int32_t display_type) {
  if (display_type == kPushDisplayTypeBubble) return L"bubble";
  if (display_type == kPushDisplayTypePopup) return L"popup";
  return L"custom";
}

constexpr int32_t kMarginPercent = 5;

}  // namespace

CPushMsgDlg::CPushMsgDlg(ITAVHostWindow& window, PageServices& services,
                         ITAVUIResources* resources, const PushDialogParams& params)
    : CTAVMessagePage(window, services, resources, kPushPageName), params_(params) {}

WStringEx CPushMsgDlg::GetAddress() const {
  const WStringEx page = resources_ != nullptr ? resources_->GetPage(kPushPage) : WStringEx();
  if (page.empty()) return WStringEx();
  return WStringEx::Format(kPushAddressFormat, page, params_.message_id, params_.width,
                           params_.height, params_.show_option ? 1 : 0,
                           DisplayTypeName(params_.display_type));
}

WindowPlacement PlaceBubble(WindowPlacement placement, const WorkArea& work_area) {
  // For a work area of 1920×1040 and a client of 300×270, the margins are 96 and 52, which gives x
  // 1524 and y 718.
  const int32_t margin_x = (work_area.right - work_area.left) * kMarginPercent / 100;
  const int32_t margin_y = (work_area.bottom - work_area.top) * kMarginPercent / 100;
  placement.positioned = true;
  placement.x = work_area.right - placement.client_width - margin_x;
  placement.y = work_area.bottom - placement.client_height - margin_y;
  return placement;
}

WindowPlacement CPushMsgDlg::GetPlacement(const std::optional<WorkArea>& work_area) const {
  WindowPlacement placement;
  placement.client_width = params_.width;
  placement.client_height = params_.height + kPushDialogFrameHeight;
  // Without a work area only the size is set.
  if (IsTimed() && work_area) placement = PlaceBubble(placement, *work_area);
  return placement;
}

void CPushMsgDlg::OnInitDialog(const std::optional<WorkArea>& work_area) {
  CTAVLogger::Log(kPushInitStartedLog, 2);
  window_.SetPlacement(GetPlacement(work_area));
  if (IsTimed()) {
    if (delay_ms_ > 0) window_.Hide();
    window_.StartTimer(kPushTimerId, kPushTimerPeriodMs);
  }
  CTAVLogger::Log(kPushInitEndLog, 2);
}

void CPushMsgDlg::OnTimer(int id) {
  if (id != kPushTimerId || !IsTimed()) return CTAVMessagePage::OnTimer(id);
  if (delay_ms_ > 0) {
    // A delay of 700 ms becomes 200, then -300, so the window shows on the second tick and elapsed
    // time starts on the third.
    delay_ms_ -= static_cast<int32_t>(kPushTimerPeriodMs);
    if (delay_ms_ <= 0) window_.Show();
    return;
  }
  elapsed_ms_ += static_cast<int32_t>(kPushTimerPeriodMs);
  // Strictly greater: a 1000 ms bubble ends on the tick that reaches 1500 ms, and a duration of 0
  // ends on the first tick.
  if (elapsed_ms_ > duration_ms_) {
    window_.StopTimer(kPushTimerId);
    window_.EndDialog(kEndDialogOk);
  }
}

}  // namespace MRTTAV
