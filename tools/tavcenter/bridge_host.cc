/*
 * Queues the window actions the framework asks for under a mutex, and hands the list over, leaving
 * an empty one.
 */
#include "tools/tavcenter/bridge_host.h"

#include <utility>

namespace MRTTAV::tavcenter {

void PageBridgeHost::CloseWindow(const WStringEx&) {
  platform::MutexLock lock(mutex_);
  actions_.push_back({{"do", "end"}});
}

nlohmann::json PageBridgeHost::TakeActions() {
  platform::MutexLock lock(mutex_);
  return std::exchange(actions_, nlohmann::json::array());
}

}  // namespace MRTTAV::tavcenter
