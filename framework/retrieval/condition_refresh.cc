#include "framework/retrieval/condition_refresh.h"

#include "framework/context/product_files.h"
#include "framework/context/tav_core.h"
#include "framework/retrieval/msg_util.h"
#include "framework/retrieval/request_state.h"
#include "framework/tracking/file_tracker.h"

namespace MRTTAV {

void CConditionRefresh::RefreshSystemInfo() {
  if (engine_.MainCore() == nullptr) return;
  engine_.GetConnectivityState().WaitForDecision(engine_.GetConnectivityWaitBound());
  CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
  engine_.RebuildProductList();
  CMsgXMLHandler& handler = engine_.GetXmlHandler();
  handler.SetSystemInfo(engine_.BuildSystemInfoLocked());
  handler.SetServerURL(GetMessageServerUrl(engine_.GetBaseRegistryKey()));
}

void CConditionRefresh::RefreshProductManifest() {
  CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
  WTAVCoreBase* main = engine_.MainCore();
  if (main == nullptr) return;
  engine_.RebuildProductList();
  const WStringEx manifest = engine_.BuildProductManifest(engine_.GetBaseRegistryKey());
  engine_.GetXmlHandler().SetProductManifest(manifest);
  // Policies with a condition are evaluated against the manifest of the request.
  main->GetPolicyStore().SetConditionDocument(manifest);
}

void CConditionRefresh::RefreshUserInfo() {
  CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
  if (engine_.MainCore() == nullptr) return;
  engine_.RebuildProductList();
  engine_.GetXmlHandler().SetUserInfo(engine_.BuildUserInfo());
}

void CConditionRefresh::RefreshFileInfo() {
  CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
  if (engine_.MainCore() == nullptr) return;
  TrackerPtr<CFileTracker> tracker = MakeTracker<CFileTracker>();
  tracker->SetProductList(ProductFilesOf(engine_.GetProductContext()));
  engine_.GetXmlHandler().SetFileInfoManifest(tracker->GetFileInfoManifest());
}

void CConditionRefresh::SetOnline(bool online) {
  CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
  engine_.GetXmlHandler().SetOnline(online);
}

bool CConditionRefresh::IsOnline(int milliseconds) {
  engine_.GetConnectivityState().WaitForDecision(std::chrono::milliseconds(milliseconds));
  CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
  return engine_.GetXmlHandler().IsOnline();
}

}  // namespace MRTTAV
