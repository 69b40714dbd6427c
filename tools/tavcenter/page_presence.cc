/*
 * Tracks which pages report themselves open, keyed by page id with the time of their last report,
 * so the caller can wait until they have all gone. Call records reports and wakes the waiter, and
 * Stop ends the wait. WaitUntilClosed first waits for a first visit, then treats a page as gone
 * once it falls silent and finishes after none has been open for the linger time.
 */
#include "tools/tavcenter/page_presence.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace MRTTAV::tavcenter {
namespace {

constexpr size_t kMaxPageId = 64;

}  // namespace

bool PagePresence::Call(const std::string& body, std::string* answer) {
  const nlohmann::json report = nlohmann::json::parse(body, nullptr, false);
  const auto page = report.is_object() ? report.find("page") : report.end();
  const auto open = report.is_object() ? report.find("open") : report.end();
  if (!report.is_object() || page == report.end() || !page->is_string() ||
      page->get_ref<const std::string&>().empty() ||
      page->get_ref<const std::string&>().size() > kMaxPageId || open == report.end() ||
      !open->is_boolean()) {
    *answer = "the report names no page and whether it is open";
    return false;
  }
  const std::string& id = page->get_ref<const std::string&>();
  {
    platform::MutexLock lock(mutex_);
    if (open->get<bool>()) {
      // A new id is accepted only while fewer than kMaxPresentPages are tracked, but a known id is
      // always refreshed. The first accepted report sets came_.
      if (open_.size() < kMaxPresentPages || open_.count(id) != 0) {
        open_[id] = Clock::now();
        came_ = true;
      }
    } else {
      open_.erase(id);
    }
  }
  // Closing also wakes the waiter, so it can start counting the linger time.
  changed_.SignalAll();
  *answer = "{}";
  return true;
}

void PagePresence::Stop() {
  {
    platform::MutexLock lock(mutex_);
    stopped_ = true;
  }
  changed_.SignalAll();
}

bool PagePresence::AnyOpen(Clock::time_point oldest) {
  // Caller holds mutex_. Pages not heard from since `oldest` are pruned first.
  std::erase_if(open_, [oldest](const auto& page) { return page.second < oldest; });
  return !open_.empty();
}

PagePresence::Outcome PagePresence::WaitUntilClosed(const PresenceTimes& times) {
  platform::MutexLock lock(mutex_);
  const Clock::time_point first_by = Clock::now() + times.first_visit;
  while (!came_ && !stopped_) {
    // Gives up when first_visit passes with no page reported. Stop breaks this loop, after which
    // the loop below is skipped and kStopped is returned.
    if (!changed_.WaitUntil(mutex_, first_by) && !came_) return Outcome::kNoneCame;
  }
  // From here on: wake when the newest open page would fall silent, or when
  // none has been open for `linger`.
  Clock::time_point none_since = Clock::now();
  bool none_open = false;
  while (!stopped_) {
    const Clock::time_point now = Clock::now();
    const bool open = AnyOpen(now - times.silence);
    if (open) {
      none_open = false;
    } else if (!none_open) {
      none_open = true;
      none_since = now;
    }
    if (none_open && now - none_since >= times.linger) return Outcome::kClosed;
    // With silence at 10s and the stalest open page last heard at t=100, the wait ends at t=110,
    // when that page would be pruned. With no page open, it ends when the linger time runs out.
    Clock::time_point wake = none_since + times.linger;
    if (open) {
      wake = std::min_element(open_.begin(), open_.end(), [](const auto& a, const auto& b) {
               return a.second < b.second;
             })->second + times.silence;
    }
    changed_.WaitUntil(mutex_, wake);
  }
  return Outcome::kStopped;
}

}  // namespace MRTTAV::tavcenter
