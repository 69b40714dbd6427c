// The condition documents: the engine builds the same parts it sends in a request
// and hands them to its XML handler's filter, where message conditions read them.
#include "framework/context/product_files.h"
#include "framework/context/tav_core.h"
#include "framework/retrieval/msg_util.h"
#include "framework/retrieval/request_state.h"
#include "framework/tracking/file_tracker.h"

namespace MRTTAV {

void CMsgUtil::RefreshSystemInfo() {
  if (MainCore() == nullptr) return;
  connectivity_.WaitFinished(connectivity_wait_);
  CTAVCriticalSectionLock hold(lock_);
  RebuildProductList();
  handler_.SetSystemInfo(BuildSystemInfoLocked());
  handler_.SetServerURL(GetMessageServerUrl(GetBaseRegistryKey()));
}

void CMsgUtil::RefreshProductManifest() {
  CTAVCriticalSectionLock hold(lock_);
  WTAVCoreBase* main = MainCore();
  if (main == nullptr) return;
  RebuildProductList();
  const WStringEx manifest = BuildProductManifest(GetBaseRegistryKey());
  handler_.SetProductManifest(manifest);
  // Policies with a condition are evaluated against the manifest of the request.
  main->GetPolicyStore().SetConditionDocument(manifest);
}

void CMsgUtil::RefreshUserInfo() {
  CTAVCriticalSectionLock hold(lock_);
  if (MainCore() == nullptr) return;
  RebuildProductList();
  handler_.SetUserInfo(BuildUserInfo());
}

void CMsgUtil::RefreshFileInfo() {
  CTAVCriticalSectionLock hold(lock_);
  if (MainCore() == nullptr) return;
  TrackerPtr<CFileTracker> tracker = MakeTracker<CFileTracker>();
  tracker->SetProductList(ProductFilesOf(context_));
  handler_.SetFileInfoManifest(tracker->GetFileInfoManifest());
}

void CMsgUtil::SetOnline(bool online) {
  CTAVCriticalSectionLock hold(lock_);
  handler_.SetOnline(online);
}

bool CMsgUtil::IsOnline(int milliseconds) {
  connectivity_.WaitFinished(std::chrono::milliseconds(milliseconds));
  CTAVCriticalSectionLock hold(lock_);
  return handler_.IsOnline();
}

}  // namespace MRTTAV
