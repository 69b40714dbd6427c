// The message responses of answers, built once per catalog version and reused:
// every client of a product that asks the same (the same message requests, the
// same filters, through the same address) gets the same bytes, and building them
// (copying a large messages document and writing it out) is most of a post's work.
// The cookies, tracking statuses and policies stay per request.
//
// Thread safety: any number of threads; a part is built outside the lock, so two
// first askers may both build it, and the first to finish is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::tavserver {

class MessagePartCache {
 public:
  // Beyond this many askings at once the cache starts again: a bound on memory
  // against clients that each send filters of their own.
  static constexpr size_t kMaxEntries = 64;

  // The part for `key` at catalog version `version`, from `build` when there is
  // none. A newer version forgets every part of the older ones; a view older than
  // the newest seen is built and not kept.
  std::shared_ptr<const std::string> Get(uint64_t version, const std::string& key,
                                         const std::function<std::string()>& build)
      EXCLUDES(mutex_);

  // How many times a part was built (not taken from the cache).
  uint64_t builds() const EXCLUDES(mutex_);

 private:
  mutable platform::Mutex mutex_;
  uint64_t version_ GUARDED_BY(mutex_) = 0;
  std::map<std::string, std::shared_ptr<const std::string>> parts_ GUARDED_BY(mutex_);
  uint64_t builds_ GUARDED_BY(mutex_) = 0;
};

}  // namespace MRTTAV::tavserver
