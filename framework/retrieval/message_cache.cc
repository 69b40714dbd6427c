/*
 * Each public operation takes the cache's mutex for its whole body and reaches the main product
 * core through the atomic context pointer. It answers null, empty or false when no context is
 * bound. LoadLocked and HeldOrLoadedLocked expect the mutex to be held already, so only
 * LoadMessages and WithDocument call them, each inside its own lock.
 */
#include "framework/retrieval/message_cache.h"

#include "framework/context/core_constants.h"
#include "framework/context/tav_core.h"

namespace MRTTAV {

bool CMessageCache::SetUp() {
  platform::MutexLock hold(mutex_);
  return handler_.SetUp();
}

WTAVCoreBase* CMessageCache::MainCore() const {
  // The atomic pointer is read once into a local, so the null test and the call use the same value
  // even if SetProductContext unbinds it meanwhile.
  CTAVPrivilegeCore* context = context_;
  return context != nullptr ? context->GetMainCore() : nullptr;
}

XmlDocument* CMessageCache::LoadMessages() {
  platform::MutexLock hold(mutex_);
  WTAVCoreBase* main = MainCore();
  return main != nullptr ? LoadLocked(*main) : nullptr;
}

XmlDocument* CMessageCache::LoadLocked(WTAVCoreBase& main) {
  // Without a base registry key nothing is loaded and the handler's folder is left as it was.
  if (main.GetRegistryKey(kBaseRegistryName).empty()) return nullptr;
  const CMessageStorageInfo& storage = main.GetMessageStorage();
  handler_.SetFolder(storage.GetMessagesFolder(true));
  // The preloaded folder is used only when the current cache folder has no messages file; the
  // handler then loads from whichever folder was set last.
  if (!handler_.MessagesFileExists()) handler_.SetFolder(storage.GetPreloadedMessagesFolder());
  return handler_.LoadDocument();
}

XmlDocument* CMessageCache::HeldOrLoadedLocked(WTAVCoreBase& main) {
  XmlDocument* document = handler_.GetDocument();
  // A held document is reused as is; loading happens only when the handler holds none.
  return document != nullptr ? document : LoadLocked(main);
}

WStringEx CMessageCache::GetPreloadedMessagesFolder() {
  platform::MutexLock hold(mutex_);
  WTAVCoreBase* main = MainCore();
  return main != nullptr ? main->GetMessageStorage().GetPreloadedMessagesFolder() : WStringEx();
}

WStringEx CMessageCache::GetMessagesFolder(bool current) {
  platform::MutexLock hold(mutex_);
  WTAVCoreBase* main = MainCore();
  return main != nullptr ? main->GetMessageStorage().GetMessagesFolder(current) : WStringEx();
}

bool CMessageCache::HasCacheNumberChanged() {
  platform::MutexLock hold(mutex_);
  WTAVCoreBase* main = MainCore();
  return main != nullptr && main->GetMessageStorage().HasCacheNumberChanged();
}

void CMessageCache::SwitchCache(bool current) {
  platform::MutexLock hold(mutex_);
  CTAVPrivilegeCore* context = context_;
  if (context == nullptr || context->GetMainCore() == nullptr) return;
  // Only with a main core present does every core in the context's map switch, not only the main
  // one.
  for (WTAVCoreBase* core : context->GetCoreMap()->GetAllCores()) {
    core->GetMessageStorage().SwitchCache(current);
  }
}

}  // namespace MRTTAV
