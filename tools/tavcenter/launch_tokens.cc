#include "tools/tavcenter/launch_tokens.h"

#include "tools/tavcenter/request_guard.h"

namespace MRTTAV::tavcenter {

std::string LaunchTokens::Issue(std::string target) {
  std::string token = NewSecret();
  platform::MutexLock lock(mutex_);
  if (issued_.size() >= kMaxLaunchTokens) issued_.pop_front();
  issued_.emplace_back(token, std::move(target));
  return token;
}

std::optional<std::string> LaunchTokens::Redeem(const std::string& token) {
  platform::MutexLock lock(mutex_);
  // Every token is compared, so that the time taken does not tell where a match was.
  auto found = issued_.end();
  for (auto it = issued_.begin(); it != issued_.end(); ++it) {
    if (SameSecret(it->first, token)) found = it;
  }
  if (found == issued_.end()) return std::nullopt;
  std::string target = std::move(found->second);
  issued_.erase(found);
  return target;
}

}  // namespace MRTTAV::tavcenter
