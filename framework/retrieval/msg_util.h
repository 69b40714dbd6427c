// CMsgUtil: the retrieval engine of one product. This part of it holds the
// request state and builds the multipart request document; the retrieval that
// posts the document and applies the response, and the connectivity check's
// thread, build on it.
//
// Request state (the engine's members, in order):
//   app context          text the host sets; empty at start
//   update-only flag     1 makes a full request ask for "Update" messages only
//   request timestamp    "0" at start and after ResetRequestTimestamp
//   autoupdate flag      set from the message policy whenever the system
//                        information is built, and by the message-data object
//   product context      not owned; every builder returns empty text without it
//   product list         the token replacers of every product context, rebuilt
//                        before use (RebuildProductList)
//   connectivity state   whether the check ran and found the server reachable,
//                        and the URL it tests (framework/retrieval/connectivity_state.h)
//   critical section     guards the app context, the request timestamp, the
//                        product list and the request building
//
// Locking. Every builder holds the critical section (recursive) while it reads
// the state, so refresh operations and retrievals on different threads build
// one request at a time. BuildRequestDocument holds it across the three
// description parts; the system information waits up to the connectivity bound
// (3000 ms) for the check while holding it. The flags are atomic.
//
// Errors: builders return empty text without a product context; they throw
// std::bad_alloc when memory runs out (the operations of the retrieval and of the
// message-data object catch it). The registry is read on every build.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "framework/infra/critical_section.h"
#include "framework/retrieval/connectivity_state.h"
#include "framework/retrieval/product_list.h"
#include "framework/retrieval/request_trackers.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class CTAVPrivilegeCore;
class WTAVCoreBase;

class CMsgUtil {
 public:
  CMsgUtil();
  virtual ~CMsgUtil();
  CMsgUtil(const CMsgUtil&) = delete;
  CMsgUtil& operator=(const CMsgUtil&) = delete;

  // --- Request state ---------------------------------------------------------------
  // The product context (not owned; null unbinds). The product list is not
  // rebuilt here: call RebuildProductList.
  void SetProductContext(CTAVPrivilegeCore* context);
  CTAVPrivilegeCore* GetProductContext() const { return context_; }
  // The base registry key of the main product ("BaseRegistry", else its product
  // key); empty without a product context.
  WStringEx GetBaseRegistryKey() const;

  void SetAppContext(const WStringEx& appContext);
  WStringEx GetAppContext() const;
  void SetUpdateOnly(int32_t updateOnly) { update_only_ = updateOnly; }
  int32_t GetUpdateOnly() const { return update_only_; }
  void SetAutoUpdate(bool autoUpdate) { auto_update_ = autoUpdate; }
  bool GetAutoUpdate() const { return auto_update_; }
  WStringEx GetRequestTimestamp() const;
  // Sets the request timestamp to "0" (a retrieval with resetTimestamp does).
  void ResetRequestTimestamp();

  // --- Connectivity ----------------------------------------------------------------
  // The check's state; the thread that runs the check reports through it.
  CConnectivityState& GetConnectivityState() { return connectivity_; }
  // Waits at most `milliseconds` for a started check; true when it has finished.
  bool WaitForConnectivityCheck(int milliseconds) const;
  // How long the system information waits for the check (3000 ms unless set).
  void SetConnectivityWaitBound(std::chrono::milliseconds bound) { connectivity_wait_ = bound; }

  // --- Product list ----------------------------------------------------------------
  // Under the critical section: the replacers of the context's products now.
  void RebuildProductList();
  ProductList GetProductList() const;

  // --- Request builders --------------------------------------------------------------
  // The request list of a full retrieval: the messages request ("RequestVersion"
  // under the base key in HKEY_LOCAL_MACHINE, 3 when absent), then the parts of
  // the trackers the message policy allows (message tracking, feature usage, file
  // information; a null tracker adds nothing), then the policy request. The update
  // filter is sent only when not `resetTimestamp` and the update-only flag is 1.
  WStringEx BuildRequestList(bool resetTimestamp, RequestTrackers& trackers);
  // The preload request (by "RequestVersion") followed by the policy request.
  WStringEx BuildPreloadRequestList();
  // The systeminfo element. Waits for the connectivity check (bounded) for
  // online; stores the policy's autoupdate rule as the autoupdate flag.
  WStringEx BuildSystemInfo();
  // The productmanifest element for the product list; the main product's launch
  // count and cookies come from `baseKey`.
  WStringEx BuildProductManifest(const WStringEx& baseKey);
  // The userinfo element of the main product.
  WStringEx BuildUserInfo();
  // The whole document around `requestList`; the system information, product
  // manifest and user information are built in that order under the critical
  // section.
  WStringEx BuildRequestDocument(const WStringEx& baseKey, const WStringEx& requestList);

  // The request of one retrieval, in the retrieval's order: the request list
  // (preload list when `preloaded`, else the full list for `resetTimestamp` with
  // the trackers' parts), the product list rebuilt under the critical section,
  // then the whole document for the base key. Empty without a product context.
  WStringEx BuildRetrievalRequest(bool preloaded, bool resetTimestamp, RequestTrackers& trackers);

 protected:
  // The main product context, or null.
  WTAVCoreBase* MainCore() const;
  CTAVCriticalSection& Lock() { return lock_; }

 private:
  WStringEx app_context_;                  // guarded by lock_
  std::atomic<int32_t> update_only_{0};
  WStringEx request_timestamp_;            // guarded by lock_
  std::atomic<bool> auto_update_{false};
  CTAVPrivilegeCore* context_ = nullptr;   // not owned
  ProductList product_list_;               // guarded by lock_
  CConnectivityState connectivity_;
  std::chrono::milliseconds connectivity_wait_;
  mutable CTAVCriticalSection lock_;
};

}  // namespace MRTTAV
