// CMessageCache: what the host's queries and a retrieval's extraction share of one
// product: the message XML handler (the loaded messages document, the folder it
// came from, and the condition documents its filter reads) and the message
// storages of the product's contexts (their cache folders and cache numbers).
//
// Threads. The host queries and refreshes from its thread; the connectivity check
// marks the documents online from its own; a background retrieval stores a
// response (the extractor reads the condition documents while it writes the
// storages) from another. Each operation takes the cache's mutex for its whole
// length, so each of them sees the handler and the storages as one whole: a query
// during a retrieval waits for the response to be stored. WithHandler and
// WithDocument run the caller's function under the mutex; that function must not
// call back into the cache (the mutex is not recursive) nor wait for anything
// that waits for the cache. The storages are reached through the product
// context; only code inside the cache's operations changes them.
//
// Lock order: the engine's request lock (msg_util.h) may be held when the
// cache's mutex is taken, never the other way round; the app context's lock
// (msg_util.h) is the innermost.
//
// Errors: answers are null, empty or false; std::bad_alloc passes through.
#pragma once

#include <atomic>
#include <utility>

#include "framework/retrieval/msg_xml_handler.h"
#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class CTAVPrivilegeCore;
class WTAVCoreBase;

class CMessageCache {
 public:
  CMessageCache() = default;
  CMessageCache(const CMessageCache&) = delete;
  CMessageCache& operator=(const CMessageCache&) = delete;

  // Sets the handler up (CMsgXMLHandler::SetUp).
  bool SetUp() EXCLUDES(mutex_);

  // The product context whose storages the cache uses (not owned; null unbinds).
  void SetProductContext(CTAVPrivilegeCore* context) { context_ = context; }
  CTAVPrivilegeCore* GetProductContext() const { return context_; }

  // `use(handler)` under the mutex; its answer.
  template <typename Use>
  auto WithHandler(Use&& use) EXCLUDES(mutex_) {
    platform::MutexLock hold(mutex_);
    return std::forward<Use>(use)(handler_);
  }
  // `use(handler, document, main core)` under the mutex with the held document, or
  // the one LoadMessages loads when none is held; `none` without a product
  // context or a document.
  template <typename Result, typename Use>
  Result WithDocument(Result none, Use&& use) EXCLUDES(mutex_) {
    platform::MutexLock hold(mutex_);
    WTAVCoreBase* main = MainCore();
    if (main == nullptr) return none;
    XmlDocument* document = HeldOrLoadedLocked(*main);
    if (document == nullptr) return none;
    return std::forward<Use>(use)(handler_, *document, *main);
  }

  // Loads Messages.xml of the current cache, or of the preloaded cache when the
  // current one has none, into the handler, which holds it until the next load.
  // Null without a product context, without a base registry key or when none
  // could be loaded.
  XmlDocument* LoadMessages() EXCLUDES(mutex_);

  // The main product's storage answers; empty or false without a product context.
  WStringEx GetPreloadedMessagesFolder() EXCLUDES(mutex_);
  WStringEx GetMessagesFolder(bool current) EXCLUDES(mutex_);
  bool HasCacheNumberChanged() EXCLUDES(mutex_);
  // Every product's storage switches (CMessageStorageInfo::SwitchCache).
  void SwitchCache(bool current) EXCLUDES(mutex_);

 private:
  WTAVCoreBase* MainCore() const;
  XmlDocument* LoadLocked(WTAVCoreBase& main) REQUIRES(mutex_);
  XmlDocument* HeldOrLoadedLocked(WTAVCoreBase& main) REQUIRES(mutex_);

  std::atomic<CTAVPrivilegeCore*> context_{nullptr};  // not owned
  platform::Mutex mutex_;
  CMsgXMLHandler handler_ GUARDED_BY(mutex_);
};

}  // namespace MRTTAV
