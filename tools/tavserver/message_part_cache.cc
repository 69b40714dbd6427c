#include "tools/tavserver/message_part_cache.h"

namespace MRTTAV::tavserver {

std::shared_ptr<const MessageParts> MessagePartCache::Get(
    uint64_t version, const std::string& key, const std::function<MessageParts()>& build) {
  std::shared_ptr<const MessageParts> cached;
  {
    platform::MutexLock lock(mutex_);
    if (version > version_) {
      parts_.clear();
      version_ = version;
    }
    if (version == version_) {
      if (auto found = parts_.find(key); found != parts_.end()) cached = found->second;
    }
  }
  // The files are looked at outside the lock: a stat each, for signing servers only.
  if (cached && ContentHashes::Unchanged(cached->hashed)) return cached;
  {
    platform::MutexLock lock(mutex_);
    ++builds_;
  }
  auto part = std::make_shared<const MessageParts>(build());
  platform::MutexLock lock(mutex_);
  if (version != version_) return part;
  if (auto found = parts_.find(key); found != parts_.end()) {
    // Another asker's part stands unless it is the one found out of date.
    if (found->second != cached) return found->second;
    found->second = part;
    return part;
  }
  if (parts_.size() >= kMaxEntries) parts_.clear();
  return parts_.try_emplace(key, part).first->second;
}

uint64_t MessagePartCache::builds() const {
  platform::MutexLock lock(mutex_);
  return builds_;
}

}  // namespace MRTTAV::tavserver
