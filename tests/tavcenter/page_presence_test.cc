/*
 * Tests PagePresence, whose Call accepts JSON reports of a page being open or closed and whose
 * WaitUntilClosed blocks until every reported page has closed or fallen silent, no report ever
 * came, or Stop was called. PresenceTimes sets how long the wait gives a first visit, a lingering
 * page and a silent one. The last test checks PushPageAddress, which turns a PushMessageDisplay
 * into the query address of the push page.
 */
#include "tools/tavcenter/page_presence.h"

#include <gtest/gtest.h>

#include <thread>

#include "tools/tavcenter/push_display.h"

namespace MRTTAV::tavcenter {
namespace {

using std::chrono::milliseconds;

// Builds a body such as {"page": "a", "open": true}, with the page name inserted as given.
std::string Report(const std::string& page, bool open) {
  return std::string(R"({"page": ")") + page + R"(", "open": )" + (open ? "true" : "false") + "}";
}

// Times shortened to tens of milliseconds so that each wait ends within a fraction of a second.
PresenceTimes Short() {
  PresenceTimes times;
  times.first_visit = milliseconds(50);
  times.linger = milliseconds(50);
  times.silence = milliseconds(200);
  return times;
}

TEST(PagePresenceTest, RefusesWhatIsNoReport) {
  PagePresence presence;
  std::string answer;
  // Each body lacks a non-empty page string or a boolean open: empty text, an array, no open, no
  // page, an empty page, and open given as a string.
  for (const char* body : {"", "[]", R"({"page": "p"})", R"({"open": true})",
                           R"({"page": "", "open": true})", R"({"page": "p", "open": "yes"})"}) {
    EXPECT_FALSE(presence.Call(body, &answer)) << body;
    EXPECT_EQ(answer, "the report names no page and whether it is open");
  }
  // No report was accepted, so the wait ends with kNoneCame instead of kClosed.
  EXPECT_EQ(presence.WaitUntilClosed(Short()), PagePresence::Outcome::kNoneCame);
}

TEST(PagePresenceTest, WaitsWhileAPageIsOpenAndEndsWhenItClosed) {
  PagePresence presence;
  std::string answer;
  ASSERT_TRUE(presence.Call(Report("a", true), &answer));
  ASSERT_TRUE(presence.Call(Report("b", true), &answer));
  // One page goes now; the other keeps reporting, then goes too.
  ASSERT_TRUE(presence.Call(Report("a", false), &answer));
  // Page "b" reports five times 60 ms apart, about 300 ms in all, longer than the 200 ms silence,
  // so each report must keep the page counted as open.
  std::thread page([&presence] {
    std::string ignored;
    for (int i = 0; i < 5; ++i) {
      presence.Call(Report("b", true), &ignored);
      std::this_thread::sleep_for(milliseconds(60));
    }
    presence.Call(Report("b", false), &ignored);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(presence.WaitUntilClosed(Short()), PagePresence::Outcome::kClosed);
  // Not before "b" went (five reports 60 ms apart), though it outlived `silence`.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(240));
  page.join();
}

TEST(PagePresenceTest, ASilentPageCountsAsClosedAndStopEndsTheWait) {
  PagePresence silent;
  std::string answer;
  ASSERT_TRUE(silent.Call(Report("gone", true), &answer));
  // "gone" reported itself open once and never again, so once silence passes without a report it
  // counts as closed.
  EXPECT_EQ(silent.WaitUntilClosed(Short()), PagePresence::Outcome::kClosed);

  PagePresence stopped;
  ASSERT_TRUE(stopped.Call(Report("open", true), &answer));
  std::thread stopper([&stopped] { stopped.Stop(); });
  // Default times are used, so only Stop from the other thread can end this wait, and it ends as
  // kStopped.
  PresenceTimes long_times;
  EXPECT_EQ(stopped.WaitUntilClosed(long_times), PagePresence::Outcome::kStopped);
  stopper.join();
}

TEST(PushPageAddressTest, CarriesTheMessageAndHowToShowIt) {
  PushMessageDisplay popup;
  popup.message_id = L"a&b c";
  popup.display_type = 2;
  popup.width = 300;
  popup.height = 200;
  popup.offer_do_not_show = false;
  // The message id is percent-encoded ('&' to %26, space to %20), offer_do_not_show false gives
  // dnd=0, and display_type 2 becomes "popup".
  EXPECT_EQ(PushPageAddress(popup),
            "ui/PushMsg.htm?msgid=a%26b%20c&width=300&height=200&dnd=0&dsptype=popup");
  PushMessageDisplay bubble;
  bubble.message_id = L"tip";
  bubble.display_type = 1;
  // width and height were left unset and show as 0, dnd=1 is the unset default, and display_type 1
  // becomes "bubble".
  EXPECT_EQ(PushPageAddress(bubble),
            "ui/PushMsg.htm?msgid=tip&width=0&height=0&dnd=1&dsptype=bubble");
}

}  // namespace
}  // namespace MRTTAV::tavcenter
