// Which of tavcenter's pages are open in the browser, so that a tavcenter that
// opened a page for a person (a push message) serves as long as that page is
// open, and no longer. A browser tells a server nothing when a tab closes, so the
// page script of every page that is a tab of its own (not a frame) tells it:
//
//   POST /<secret>/presence   {"page": "<an id the page chose>", "open": true}
//
// when it loads and every kPresenceHeartbeat while it stays, and with "open":
// false when it goes (pagehide, sent as a beacon). A page not heard from for
// PresenceTimes::silence counts as closed: a browser that crashed or was killed
// sends nothing, and a hidden tab's timers may run only once a minute.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::tavcenter {

// How often a page reports itself; page script uses the same.
inline constexpr std::chrono::seconds kPresenceHeartbeat{15};
// Pages kept at most; a page past it is not counted (a page never needs more).
inline constexpr size_t kMaxPresentPages = 256;

struct PresenceTimes {
  // How long the browser may take to show the first page.
  std::chrono::milliseconds first_visit{std::chrono::seconds(60)};
  // How long no page may be open before the wait ends: a page that navigates
  // to another of our pages closes one and opens the next.
  std::chrono::milliseconds linger{std::chrono::seconds(5)};
  // A page silent this long counts as closed.
  std::chrono::milliseconds silence{std::chrono::seconds(75)};
};

class PagePresence {
 public:
  enum class Outcome {
    kClosed,    // pages came, and none has been open for `linger`
    kNoneCame,  // no page came within `first_visit`
    kStopped,   // Stop() was called
  };

  // A CallHandler (center_server.h): false, with `answer` saying why, for a
  // request that is no presence report.
  bool Call(const std::string& body, std::string* answer) EXCLUDES(mutex_);
  // Waits as PresenceTimes says, from now.
  Outcome WaitUntilClosed(const PresenceTimes& times) EXCLUDES(mutex_);
  // Ends a wait, now and later; from any thread.
  void Stop() EXCLUDES(mutex_);

 private:
  using Clock = std::chrono::steady_clock;

  // Forgets the pages silent since `oldest`; whether a page is open.
  bool AnyOpen(Clock::time_point oldest) REQUIRES(mutex_);

  platform::Mutex mutex_;
  platform::CondVar changed_;
  std::map<std::string, Clock::time_point> open_ GUARDED_BY(mutex_);  // page → last heard
  bool came_ GUARDED_BY(mutex_) = false;
  bool stopped_ GUARDED_BY(mutex_) = false;
};

}  // namespace MRTTAV::tavcenter
