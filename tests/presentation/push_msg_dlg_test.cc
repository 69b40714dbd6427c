// The push popup and bubble window: its address and geometry, the bubble's timer
// and delay, and its log lines.
#include "framework/presentation/push_msg_dlg.h"

#include <gtest/gtest.h>

#include "tests/presentation/page_fakes.h"
#include "tests/support/level_two_log.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

using testing::FakeHostWindow;
using testing::FakeResources;
using testing::FakeServices;
using Calls = std::vector<std::string>;

// Resources with no page for any name, so the dialog has no push page to build its address on.
class NoPages : public FakeResources {
 public:
  // An empty path for every name.
  WStringEx GetPage(const WStringEx&) override { return WStringEx(); }
};

constexpr WorkArea kWorkArea{0, 0, 1920, 1040};

// TempRootTest supplies root_, which the level-two log reads from. The shared window_ suits tests
// that clear its calls after setup.
class PushMsgDlgTest : public testing::TempRootTest {
 protected:
  // Message m7 at 300x200; show_option shows up in the address as dnd=1 or dnd=0.
  PushDialogParams Params(int32_t display_type, bool show_option) {
    PushDialogParams params;
    params.message_id = L"m7";
    params.display_type = display_type;
    params.width = 300;
    params.height = 200;
    params.show_option = show_option;
    return params;
  }
  testing::LevelTwoLog log_{root_};
  FakeHostWindow window_;
  FakeServices services_;
  FakeResources resources_;
};

TEST_F(PushMsgDlgTest, AddressAndGeometry) {
  struct Case {
    const char* name;
    int32_t display_type;
    bool show_option;
    int32_t duration_ms;
    std::wstring address;
    Calls init_calls;
  };
  // Only the bubble is positioned and starts timer 1 at 500 ms; display type 3 is neither popup
  // nor bubble and gets dsptype=custom. In every row the client height is 70 more than the 200
  // asked for.
  const Case kCases[] = {
      {"popup", kPushDisplayTypePopup, true, -1,
       L"/ui/pushmsg.htm?msgid=m7&width=300&height=200&dnd=1&dsptype=popup", {"Place 300x270"}},
      // 1920 - 300 - 96, 1040 - 270 - 52
      {"bubble", kPushDisplayTypeBubble, false, 3000,
       L"/ui/pushmsg.htm?msgid=m7&width=300&height=200&dnd=0&dsptype=bubble",
       {"Place 300x270 at 1524,718", "StartTimer 1 500"}},
      {"another type", 3, true, -1,
       L"/ui/pushmsg.htm?msgid=m7&width=300&height=200&dnd=1&dsptype=custom", {"Place 300x270"}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // A fresh window per row, so init_calls holds only that row's calls.
    FakeHostWindow window;
    CPushMsgDlg dialog(window, services_, &resources_, Params(row.display_type, row.show_option));
    dialog.SetDuration(row.duration_ms);
    EXPECT_EQ(dialog.GetAddress(), row.address);
    dialog.OnInitDialog(kWorkArea);
    EXPECT_EQ(window.calls, row.init_calls);
  }
  // A work area that does not start at 0, and none at all.
  const WindowPlacement placed = PlaceBubble({.client_width = 100, .client_height = 50},
                                             WorkArea{100, 20, 1100, 520});
  EXPECT_EQ(placed, (WindowPlacement{.client_width = 100, .client_height = 50, .positioned = true,
                                     .x = 950, .y = 445}));
  CPushMsgDlg bubble(window_, services_, &resources_, Params(kPushDisplayTypeBubble, true));
  bubble.SetDuration(3000);
  // Without a work area even a bubble is left unpositioned.
  EXPECT_FALSE(bubble.GetPlacement(std::nullopt).positioned);
}

TEST_F(PushMsgDlgTest, WithoutAPushPageThereIsNoAddress) {
  NoPages no_pages;
  CPushMsgDlg dialog(window_, services_, &no_pages, Params(kPushDisplayTypePopup, true));
  EXPECT_EQ(dialog.GetAddress(), L"");
  // A null resources pointer gives an empty address as well.
  CPushMsgDlg without_resources(window_, services_, nullptr, Params(kPushDisplayTypePopup, true));
  EXPECT_EQ(without_resources.GetAddress(), L"");
}

TEST_F(PushMsgDlgTest, ABubbleOf3000MsEndsOnTheSeventhTick) {
  CPushMsgDlg dialog(window_, services_, &resources_, Params(kPushDisplayTypeBubble, true));
  dialog.SetDuration(3000);
  dialog.OnInitDialog(kWorkArea);
  window_.calls.clear();
  // At 500 ms a tick, six ticks bring elapsed to exactly 3000 without ending the bubble; the
  // seventh takes it to 3500, past the duration, and only then is the timer stopped and the dialog
  // ended with code 1.
  for (int tick = 1; tick <= 6; ++tick) dialog.OnTimer(kPushTimerId);
  EXPECT_TRUE(window_.calls.empty());
  EXPECT_EQ(dialog.GetElapsed(), 3000);
  dialog.OnTimer(kPushTimerId);
  EXPECT_EQ(window_.calls, (Calls{"StopTimer 1", "EndDialog 1"}));
  EXPECT_EQ(dialog.GetElapsed(), 3500);
  // Another page timer is not the bubble's.
  window_.calls.clear();
  // A timer id other than kPushTimerId makes no call.
  dialog.OnTimer(5);
  EXPECT_TRUE(window_.calls.empty());
}

// The window is hidden at init; two 500 ms ticks use up the 1000 ms delay and show it. The delay
// is not counted, so the third tick brings elapsed to only 500 and the fourth ends the bubble.
TEST_F(PushMsgDlgTest, ADelayedBubbleShowsThenCountsItsDuration) {
  CPushMsgDlg dialog(window_, services_, &resources_, Params(kPushDisplayTypeBubble, true));
  dialog.SetDuration(500);
  dialog.SetDelay(1000);
  dialog.OnInitDialog(kWorkArea);
  EXPECT_EQ(window_.Calls("Hide"), Calls{"Hide"});
  window_.calls.clear();
  dialog.OnTimer(kPushTimerId);
  dialog.OnTimer(kPushTimerId);
  EXPECT_EQ(window_.calls, Calls{"Show"});
  dialog.OnTimer(kPushTimerId);
  EXPECT_EQ(dialog.GetElapsed(), 500);
  dialog.OnTimer(kPushTimerId);
  EXPECT_EQ(window_.calls, (Calls{"Show", "StopTimer 1", "EndDialog 1"}));
}

TEST_F(PushMsgDlgTest, APopupNeverEndsByItself) {
  CPushMsgDlg dialog(window_, services_, &resources_, Params(kPushDisplayTypePopup, true));
  // With duration -1 no timer is started: the only call is the sizing, and ticks change nothing.
  dialog.SetDuration(-1);
  dialog.OnInitDialog(kWorkArea);
  for (int tick = 0; tick < 100; ++tick) dialog.OnTimer(kPushTimerId);
  EXPECT_EQ(window_.calls, Calls{"Place 300x270"});
  const std::string log = log_.Text();
  const size_t started = log.find(" CPushMsgDlg::OnInitDialog - started");
  ASSERT_NE(started, std::string::npos);
  // The search for the end line starts at the started line, so the two must be logged in that
  // order.
  EXPECT_NE(log.find(" CPushMsgDlg::OnInitDialog - end", started), std::string::npos);
}

}  // namespace
}  // namespace MRTTAV
