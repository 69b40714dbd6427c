/*
 * Rebuilds the condition documents of the engine's requests and hands each one to the message
 * cache's XML handler. Each refresh except SetOnline and IsOnline takes the engine's
 * request_mutex_ and rebuilds the product list before building its document. The cache is entered
 * while that lock is held. RefreshSystemInfo waits for the connectivity decision before taking any
 * lock, and RefreshProductManifest also passes its manifest to the policy store.
 */
#include "framework/retrieval/condition_refresh.h"

#include "framework/context/product_files.h"
#include "framework/context/tav_core.h"
#include "framework/retrieval/msg_util.h"
#include "framework/retrieval/request_state.h"
#include "framework/tracking/file_tracker.h"

namespace MRTTAV {

void CConditionRefresh::RefreshSystemInfo() {
  if (engine_.MainCore() == nullptr) return;
  // The wait comes before request_mutex_ is taken, bounded by the engine's own limit; its result
  // is not used here.
  engine_.GetConnectivityState().WaitForDecision(engine_.GetConnectivityWaitBound());
  platform::MutexLock hold(engine_.request_mutex_);
  // The builders read the product list, so it is rebuilt first on each refresh.
  engine_.RebuildProductListLocked();
  const WStringEx system_info = engine_.BuildSystemInfoLocked();
  // The server URL is read from the registry on each refresh.
  const WStringEx server_url = GetMessageServerUrl(engine_.GetBaseRegistryKey());
  engine_.GetMessageCache().WithHandler([&](CMsgXMLHandler& handler) {
    handler.SetSystemInfo(system_info);
    handler.SetServerURL(server_url);
  });
}

void CConditionRefresh::RefreshProductManifest() {
  // Unlike RefreshSystemInfo, the lock is taken before the product-context check.
  platform::MutexLock hold(engine_.request_mutex_);
  WTAVCoreBase* main = engine_.MainCore();
  if (main == nullptr) return;
  engine_.RebuildProductListLocked();
  const WStringEx manifest = engine_.BuildProductManifestLocked(engine_.GetBaseRegistryKey());
  engine_.GetMessageCache().WithHandler(
      [&](CMsgXMLHandler& handler) { handler.SetProductManifest(manifest); });
  // Policies with a condition are evaluated against the manifest of the request.
  main->GetPolicyStore().SetConditionDocument(manifest);
}

void CConditionRefresh::RefreshUserInfo() {
  platform::MutexLock hold(engine_.request_mutex_);
  if (engine_.MainCore() == nullptr) return;
  engine_.RebuildProductListLocked();
  const WStringEx user_info = engine_.BuildUserInfoLocked();
  engine_.GetMessageCache().WithHandler(
      [&](CMsgXMLHandler& handler) { handler.SetUserInfo(user_info); });
}

void CConditionRefresh::RefreshFileInfo() {
  platform::MutexLock hold(engine_.request_mutex_);
  if (engine_.MainCore() == nullptr) return;
  // A new tracker is made on each call and fed the context's product files.
  TrackerPtr<CFileTracker> tracker = MakeTracker<CFileTracker>();
  tracker->SetProductList(ProductFilesOf(engine_.GetProductContext()));
  const WStringEx manifest = tracker->GetFileInfoManifest();
  engine_.GetMessageCache().WithHandler(
      [&](CMsgXMLHandler& handler) { handler.SetFileInfoManifest(manifest); });
}

// Touches only the message cache, not request_mutex_.
void CConditionRefresh::SetOnline(bool online) {
  engine_.GetMessageCache().WithHandler(
      [online](CMsgXMLHandler& handler) { handler.SetOnline(online); });
}

bool CConditionRefresh::IsOnline(int milliseconds) {
  // The wait's result is ignored: the handler's online flag is returned as it stands. An expired
  // wait may also have made the check count as offline.
  engine_.GetConnectivityState().WaitForDecision(std::chrono::milliseconds(milliseconds));
  return engine_.GetMessageCache().WithHandler(
      [](CMsgXMLHandler& handler) { return handler.IsOnline(); });
}

}  // namespace MRTTAV
