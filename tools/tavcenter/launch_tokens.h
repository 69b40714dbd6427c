// How the browser is sent to a page of ours without the secret on a command line,
// where every user of the machine can read it (/proc/PID/cmdline of xdg-open and
// of the browser it starts): the desktop gets "/launch/<token>", a fresh random
// token good for one visit, whose answer sends the browser on to the page's
// address. A token that was visited, or never issued, sends nobody anywhere.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::tavcenter {

// The path of a launch address, before its token.
inline constexpr char kLaunchPath[] = "/launch/";
// Tokens not yet visited at most (a browser that never came for one); the oldest
// go first.
inline constexpr size_t kMaxLaunchTokens = 256;

class LaunchTokens {
 public:
  // A new token (64 hexadecimal digits from the system's random source) for
  // `target`, the path and query the visit goes on to.
  std::string Issue(std::string target) EXCLUDES(mutex_);
  // The target of `token`, which dies with this visit; nothing for any other text.
  // Compared in constant time, as the secret is.
  std::optional<std::string> Redeem(const std::string& token) EXCLUDES(mutex_);

 private:
  platform::Mutex mutex_;
  std::deque<std::pair<std::string, std::string>> issued_ GUARDED_BY(mutex_);  // oldest first
};

}  // namespace MRTTAV::tavcenter
