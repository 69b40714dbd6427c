#include "tools/tavserver/message_part_cache.h"

namespace MRTTAV::tavserver {

std::shared_ptr<const std::string> MessagePartCache::Get(
    uint64_t version, const std::string& key, const std::function<std::string()>& build) {
  {
    platform::MutexLock lock(mutex_);
    if (version > version_) {
      parts_.clear();
      version_ = version;
    }
    if (version == version_) {
      if (auto found = parts_.find(key); found != parts_.end()) return found->second;
    }
    ++builds_;
  }
  auto part = std::make_shared<const std::string>(build());
  platform::MutexLock lock(mutex_);
  if (version != version_) return part;
  if (parts_.size() >= kMaxEntries) parts_.clear();
  return parts_.try_emplace(key, part).first->second;
}

uint64_t MessagePartCache::builds() const {
  platform::MutexLock lock(mutex_);
  return builds_;
}

}  // namespace MRTTAV::tavserver
