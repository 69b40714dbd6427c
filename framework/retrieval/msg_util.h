// CMsgUtil: the retrieval engine of one product. It holds the request state and
// builds the multipart request document, and owns the message XML handler whose
// filter holds the condition documents. Three pieces serve it, each in its own
// file: one complete exchange with the message server (RetrieveMessages, a
// CMessageRetrieval run: message_retrieval.h), the condition documents (the Refresh
// operations, CConditionRefresh: condition_refresh.h) and the connectivity check on
// its worker thread (CConnectivityThread: connectivity_thread.h).
//
// Request state (the engine's members, in order):
//   app context          text the host sets; empty at start
//   update-only flag     1 makes a full request ask for "Update" messages only
//   request timestamp    "0" at start and after ResetRequestTimestamp
//   autoupdate flag      set from the message policy whenever the system
//                        information is built, and by the message-data object
//   product list         the token replacers of every product context, rebuilt
//                        before use (RebuildProductList)
//   connectivity wait    how long the builders wait for the check (3000 ms)
//   message cache        owned: the XML handler (its filter holds the four
//                        condition documents) and the storages of the product
//                        context, which is not owned (message_cache.h); every
//                        builder returns empty text without a product context
//   connectivity check   its state (whether it ran and found the server
//                        reachable, and the URL it tests) and its thread, absent
//                        until started
//
// Locking. Three locks, none recursive, each taken by its owner's own methods:
//   - the request lock (this engine's) guards the request timestamp and the
//     product list, and makes the building of one request, or of one condition
//     document, happen at a time (refreshes and retrievals run on different
//     threads and read the product context's token replacers and policies);
//   - the app context's lock guards the app context alone, which the facade
//     reads for its AppContext token whenever it replaces tokens. It is the
//     innermost: the product manifest reads it under the request lock, and
//     nothing is called while it is held;
//   - the message cache's lock (message_cache.h) guards the handler and the
//     storages. A refresh hands its document to the handler while it still holds
//     the request lock, so building and handing over stay one step: the order is
//     request lock, then the cache's, then the app context's.
// Nobody waits for the connectivity check while holding a lock: the check's
// thread takes the cache's lock to mark the condition documents online, so the
// builders and refreshes wait (up to the connectivity bound, 3000 ms) before
// they take theirs. A retrieval holds the cache's lock while the extractor
// stores the response, so a host that refreshes or queries during a background
// retrieval waits for that step. The flags are atomic. The system-wide retrieval
// lock (file_names.h) is a separate, inter-process try-lock.
//
// Errors: builders return empty text without a product context; they throw
// std::bad_alloc when memory runs out (RetrieveMessages and the operations of the
// message-data object catch it). RetrieveMessages never throws. The registry is
// read on every build.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "framework/retrieval/connectivity_state.h"
#include "framework/retrieval/connectivity_thread.h"
#include "framework/retrieval/product_list.h"
#include "framework/retrieval/request_trackers.h"
#include "framework/retrieval/message_cache.h"
#include "framework/retrieval/msg_xml_handler.h"
#include "tav/platform/mutex.h"
#include "tav/msg_status.h"
#include "tav/thread_annotations.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class CTAVPrivilegeCore;
class WTAVCoreBase;

class CMsgUtil {
 public:
  CMsgUtil();
  // Cancels a running connectivity check and joins its thread (a cancelled check
  // ends within about 100 ms; an uncancelled one is bounded to about 8 s).
  virtual ~CMsgUtil();
  CMsgUtil(const CMsgUtil&) = delete;
  CMsgUtil& operator=(const CMsgUtil&) = delete;

  // --- Request state ---------------------------------------------------------------
  // The product context (not owned; null unbinds). The product list is not
  // rebuilt here: call RebuildProductList.
  void SetProductContext(CTAVPrivilegeCore* context) { cache_.SetProductContext(context); }
  CTAVPrivilegeCore* GetProductContext() const { return cache_.GetProductContext(); }
  // The base registry key of the main product ("BaseRegistry", else its product
  // key); empty without a product context.
  WStringEx GetBaseRegistryKey() const;

  void SetAppContext(const WStringEx& app_context) EXCLUDES(app_context_mutex_);
  WStringEx GetAppContext() const EXCLUDES(app_context_mutex_);
  void SetUpdateOnly(int32_t update_only) { update_only_ = update_only; }
  int32_t GetUpdateOnly() const { return update_only_; }
  void SetAutoUpdate(bool auto_update) { auto_update_ = auto_update; }
  bool GetAutoUpdate() const { return auto_update_; }
  WStringEx GetRequestTimestamp() const EXCLUDES(request_mutex_);
  // Sets the request timestamp to "0" (a retrieval with reset_timestamp does).
  void ResetRequestTimestamp() EXCLUDES(request_mutex_);

  // --- Retrieval (a CMessageRetrieval run) ---------------------------------------------
  // One complete exchange with the message server, in this order: the
  // system-wide lock (taken: code 1 at once, nothing touched); the trackers; the
  // request timestamp reset when `reset_timestamp`; the server URL and a response
  // file; the request built (BuildRetrievalRequest), dumped as "RequestDump.txt"
  // when dumps are on, and posted with "content-type: text/xml" under the
  // autodial guard (a failed post: code 2); the response dumped as
  // "ServerDump1.txt", checked against the schema, loaded (3 or 4) and its file
  // deleted (on every path); the extractor run into the storages of every product
  // (`preloaded`, `use_current_cache`, `process_auto_update`); on success "Message
  // Retrieval Success" and, with `switch_cache`, WriteCacheNumber(use_current_cache)
  // on every storage and "Message cache switched"; then, whatever the extraction
  // gave, the cookies, the tracking acknowledgements, the policy part and the
  // tracking ids. Any exception: code 1. The lock is released on every path.
  //
  // On a thread that watches a cancelled transfer token (cancellable_worker.h)
  // the retrieval stops at its next step with code 1 and the detail "retrieval
  // cancelled"; transfers in progress end within about a second. A response that
  // was extracted while cancelled does not switch the cache, and its cookies,
  // acknowledgements, policies and tracking ids are still applied.
  // Without a product context: code 1 after taking the lock, nothing posted.
  CMsgStatus RetrieveMessages(bool preloaded, bool use_current_cache, bool switch_cache,
                              bool reset_timestamp, bool process_auto_update);
  // True while some holder, in any process, has the retrieval lock.
  static bool IsRetrievalRunning();
  // Releases the retrieval lock when an object of this process holds it; for a
  // retrieval that was given up on. True when it did.
  static bool ForceReleaseRetrievalLock();

  // --- Connectivity (the CConnectivityThread) -----------------------------------------
  // Starts the check once per engine: the URL is GetMessageServerUrl(registry_key);
  // a worker thread calls IsInternetConnected(url, false), marks the condition
  // documents online="true" when connected (in the message cache), and
  // then reports connected and finished. Nothing happens when a check was
  // started before; a thread that cannot be made finishes the check as offline.
  void StartConnectivityCheck(const WStringEx& registry_key);
  // Makes a running check stop early (it then reports offline); for shutdown.
  void CancelConnectivityCheck() { connectivity_.Cancel(); }
  // The check's state; the thread that runs the check reports through it.
  CConnectivityState& GetConnectivityState() { return connectivity_.State(); }
  // Waits at most `milliseconds` for a started check; true when it has finished.
  // Must not be called while holding a lock the check's thread takes.
  bool WaitForConnectivityCheck(int milliseconds) const;
  // How long the system information waits for the check (3000 ms unless set).
  void SetConnectivityWaitBound(std::chrono::milliseconds bound) { connectivity_wait_ = bound; }
  std::chrono::milliseconds GetConnectivityWaitBound() const { return connectivity_wait_; }

  // --- Condition documents (a CConditionRefresh) -------------------------------------------
  // Each rebuilds what it needs under the request lock and hands its document to
  // the XML handler's filter in the message cache; nothing without a product
  // context.
  // The system information (after waiting for the check, outside the lock) and the
  // server URL of the base key for the handler.
  void RefreshSystemInfo();
  // The product manifest for the base key, also the policy store's condition document.
  void RefreshProductManifest();
  void RefreshUserInfo();
  // The file information manifest of a file tracker bound to the product context.
  void RefreshFileInfo();
  // The online attribute of the system information.
  void SetOnline(bool online);
  // Waits at most `milliseconds` for the check (a check still running then is
  // offline for good: CConnectivityState::WaitForDecision), then whether the
  // system information says online="true".
  bool IsOnline(int milliseconds);

  // The messages document, the condition documents and the storages, which other
  // threads read and change; the cache locks them itself.
  CMessageCache& GetMessageCache() { return cache_; }

  // --- Product list ----------------------------------------------------------------
  // The replacers of the context's products now.
  void RebuildProductList() EXCLUDES(request_mutex_);
  ProductList GetProductList() const EXCLUDES(request_mutex_);

  // --- Request builders --------------------------------------------------------------
  // The request list of a full retrieval: the messages request ("RequestVersion"
  // under the base key in HKEY_LOCAL_MACHINE, 3 when absent), then the parts of
  // the trackers the message policy allows (message tracking, feature usage, file
  // information; a null tracker adds nothing), then the policy request. The update
  // filter is sent only when not `reset_timestamp` and the update-only flag is 1.
  WStringEx BuildRequestList(bool reset_timestamp, RequestTrackers& trackers)
      EXCLUDES(request_mutex_);
  // The preload request (by "RequestVersion") followed by the policy request.
  WStringEx BuildPreloadRequestList() EXCLUDES(request_mutex_);
  // The systeminfo element. Waits for the connectivity check (bounded) for
  // online; stores the policy's autoupdate rule as the autoupdate flag.
  WStringEx BuildSystemInfo() EXCLUDES(request_mutex_);
  // The productmanifest element for the product list; the main product's launch
  // count and cookies come from `base_key`.
  WStringEx BuildProductManifest(const WStringEx& base_key) EXCLUDES(request_mutex_);
  // The userinfo element of the main product.
  WStringEx BuildUserInfo() EXCLUDES(request_mutex_);
  // The whole document around `request_list`; the system information, product
  // manifest and user information are built in that order under one hold of the
  // request lock (after the bounded wait for the connectivity check).
  WStringEx BuildRequestDocument(const WStringEx& base_key, const WStringEx& request_list)
      EXCLUDES(request_mutex_);

  // The request of one retrieval, in the retrieval's order: the request list
  // (preload list when `preloaded`, else the full list for `reset_timestamp` with
  // the trackers' parts), the product list rebuilt,
  // then the whole document for the base key. Empty without a product context.
  WStringEx BuildRetrievalRequest(bool preloaded, bool reset_timestamp, RequestTrackers& trackers);

 protected:
  // The main product context, or null.
  WTAVCoreBase* MainCore() const;

 private:
  // The refresh builds its documents with the helpers below, inside its own hold
  // of the request lock.
  friend class CConditionRefresh;

  // The builders; the caller holds the request lock (and, for the system
  // information, has waited for the connectivity check).
  void RebuildProductListLocked() REQUIRES(request_mutex_);
  WStringEx BuildSystemInfoLocked() REQUIRES(request_mutex_);
  WStringEx BuildProductManifestLocked(const WStringEx& base_key) REQUIRES(request_mutex_);
  WStringEx BuildUserInfoLocked() REQUIRES(request_mutex_);

  mutable platform::Mutex app_context_mutex_;
  WStringEx app_context_ GUARDED_BY(app_context_mutex_);
  std::atomic<int32_t> update_only_{0};
  mutable platform::Mutex request_mutex_;
  WStringEx request_timestamp_ GUARDED_BY(request_mutex_);
  std::atomic<bool> auto_update_{false};
  ProductList product_list_ GUARDED_BY(request_mutex_);
  std::chrono::milliseconds connectivity_wait_;
  CMessageCache cache_;
  // Last: destroyed first, after the destructor joined its thread; the check's
  // task uses the above.
  CConnectivityThread connectivity_;
};

}  // namespace MRTTAV
