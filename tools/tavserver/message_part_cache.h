// The message responses of answers, built once per catalog version and reused:
// every client of a product that asks the same (the same message requests, the
// same filters, through the same address) gets the same bytes, and building them
// (copying a large messages document and writing it out) is most of a post's work.
// The cookies, tracking statuses and policies stay per request.
//
// A signing server's parts carry the digests of the content files they list, which
// are no part of the catalog's version: a part keeps the files as it hashed them,
// and one whose files changed since is built again (a change their times cannot
// show waits for SIGHUP, as the catalog's own files do).
//
// Thread safety: any number of threads; a part is built outside the lock, so two
// first askers may both build it, and the first to finish is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <vector>

#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"
#include "tools/tavserver/answer_signing.h"

namespace MRTTAV::tavserver {

// A part as built: its bytes and the content files whose digests they carry (none
// when the server does not sign).
struct MessageParts {
  std::string bytes;
  std::vector<HashedFile> hashed;
};

class MessagePartCache {
 public:
  // Beyond this many askings at once the cache starts again: a bound on memory
  // against clients that each send filters of their own.
  static constexpr size_t kMaxEntries = 64;

  // The part for `key` at catalog version `version`, from `build` when there is
  // none or when a file it hashed changed. A newer version forgets every part of
  // the older ones; a view older than the newest seen is built and not kept.
  std::shared_ptr<const MessageParts> Get(uint64_t version, const std::string& key,
                                          const std::function<MessageParts()>& build)
      EXCLUDES(mutex_);

  // How many times a part was built (not taken from the cache).
  uint64_t builds() const EXCLUDES(mutex_);

 private:
  mutable platform::Mutex mutex_;
  uint64_t version_ GUARDED_BY(mutex_) = 0;
  std::map<std::string, std::shared_ptr<const MessageParts>> parts_ GUARDED_BY(mutex_);
  uint64_t builds_ GUARDED_BY(mutex_) = 0;
};

}  // namespace MRTTAV::tavserver
