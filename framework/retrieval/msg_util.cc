#include "framework/retrieval/msg_util.h"

#include "framework/context/tav_core.h"
#include "framework/retrieval/condition_refresh.h"
#include "framework/retrieval/message_retrieval.h"
#include "framework/retrieval/request_document.h"
#include "framework/retrieval/request_state.h"
#include "framework/retrieval/system_info.h"
#include "framework/tracking/msg_policy.h"
#include "framework/context/core_constants.h"
#include "framework/names/request_templates.h"
#include "framework/retrieval/retrieval_constants.h"

namespace MRTTAV {

namespace {

// The part a tracker produces, or nothing without a tracker.
WStringEx PartOf(WTracker* tracker) {
  WStringEx part;
  if (tracker != nullptr) tracker->GetRequestPart(part);
  return part;
}

}  // namespace

CMsgUtil::CMsgUtil()
    : request_timestamp_(kInitialRequestTimestamp), connectivity_wait_(kConnectivityWaitMs) {}

CMsgUtil::~CMsgUtil() {
  // The check's task uses the handler, the state and the lock: it must end first.
  connectivity_.Cancel();
  connectivity_.Join();
}

WTAVCoreBase* CMsgUtil::MainCore() const {
  return context_ != nullptr ? context_->GetMainCore() : nullptr;
}

void CMsgUtil::SetProductContext(CTAVPrivilegeCore* context) {
  CTAVCriticalSectionLock hold(lock_);
  context_ = context;
}

WStringEx CMsgUtil::GetBaseRegistryKey() const {
  WTAVCoreBase* main = MainCore();
  return main != nullptr ? main->GetRegistryKey(kBaseRegistryName) : WStringEx();
}

void CMsgUtil::SetAppContext(const WStringEx& appContext) {
  CTAVCriticalSectionLock hold(lock_);
  app_context_ = appContext;
}

WStringEx CMsgUtil::GetAppContext() const {
  CTAVCriticalSectionLock hold(lock_);
  return app_context_;
}

WStringEx CMsgUtil::GetRequestTimestamp() const {
  CTAVCriticalSectionLock hold(lock_);
  return request_timestamp_;
}

void CMsgUtil::ResetRequestTimestamp() {
  CTAVCriticalSectionLock hold(lock_);
  request_timestamp_ = kInitialRequestTimestamp;
}

CMsgStatus CMsgUtil::RetrieveMessages(bool preloaded, bool useCurrentCache, bool switchCache,
                                      bool resetTimestamp, bool processAutoUpdate) {
  return CMessageRetrieval(
             *this, {preloaded, useCurrentCache, switchCache, resetTimestamp, processAutoUpdate})
      .Run();
}

bool CMsgUtil::IsRetrievalRunning() { return CMessageRetrieval::IsRetrievalRunning(); }

bool CMsgUtil::ForceReleaseRetrievalLock() {
  return CMessageRetrieval::ForceReleaseRetrievalLock();
}

void CMsgUtil::StartConnectivityCheck(const WStringEx& registryKey) {
  connectivity_.Start(GetMessageServerUrl(registryKey), [this] {
    CTAVCriticalSectionLock hold(lock_);
    handler_.SetOnline(true);
  });
}

bool CMsgUtil::WaitForConnectivityCheck(int milliseconds) const {
  return connectivity_.State().WaitFinished(std::chrono::milliseconds(milliseconds));
}

void CMsgUtil::RefreshSystemInfo() { CConditionRefresh(*this).RefreshSystemInfo(); }

void CMsgUtil::RefreshProductManifest() { CConditionRefresh(*this).RefreshProductManifest(); }

void CMsgUtil::RefreshUserInfo() { CConditionRefresh(*this).RefreshUserInfo(); }

void CMsgUtil::RefreshFileInfo() { CConditionRefresh(*this).RefreshFileInfo(); }

void CMsgUtil::SetOnline(bool online) { CConditionRefresh(*this).SetOnline(online); }

bool CMsgUtil::IsOnline(int milliseconds) {
  return CConditionRefresh(*this).IsOnline(milliseconds);
}

void CMsgUtil::RebuildProductList() {
  CTAVCriticalSectionLock hold(lock_);
  product_list_ = CollectProductList(context_);
}

ProductList CMsgUtil::GetProductList() const {
  CTAVCriticalSectionLock hold(lock_);
  return product_list_;
}

WStringEx CMsgUtil::BuildRequestList(bool resetTimestamp, RequestTrackers& trackers) {
  CTAVCriticalSectionLock hold(lock_);
  WTAVCoreBase* main = MainCore();
  if (main == nullptr) return WStringEx();
  const WStringEx baseKey = GetBaseRegistryKey();
  WStringEx list = BuildMessagesRequest(ReadRequestVersion(baseKey), request_timestamp_,
                                        !resetTimestamp && update_only_ == 1,
                                        main->GetOverrideData().GetRequestOverrideElement());
  CMsgPolicy policy(&main->GetPolicyStore());
  if (policy.IsMessageTrackingEnabled()) list += PartOf(trackers.messages.get());
  if (policy.IsFeatureUsageTrackingEnabled()) list += PartOf(trackers.features.get());
  if (policy.IsFileTrackingEnabled()) list += PartOf(trackers.files.get());
  list += GetPolicyRequest();
  return list;
}

WStringEx CMsgUtil::BuildPreloadRequestList() {
  CTAVCriticalSectionLock hold(lock_);
  if (MainCore() == nullptr) return WStringEx();
  return BuildPreloadRequest(ReadRequestVersion(GetBaseRegistryKey())) + GetPolicyRequest();
}

WStringEx CMsgUtil::BuildSystemInfo() {
  // Waiting inside the critical section would keep the check's thread from
  // marking the documents online until the wait ran out.
  connectivity_.State().WaitFinished(connectivity_wait_);
  CTAVCriticalSectionLock hold(lock_);
  return BuildSystemInfoLocked();
}

WStringEx CMsgUtil::BuildSystemInfoLocked() {
  WTAVCoreBase* main = MainCore();
  if (main == nullptr) return WStringEx();
  SystemInfoValues values;
  values.online = connectivity_.State().IsConnected();
  values.osVersion = GetOsVersionText();
  values.hardwareId = main->GetTokenReplacer().ReplaceTokens(kHardwareIdTemplate);
  values.countryCode = GetUserCountryCode();
  values.autoUpdate = CMsgPolicy(&main->GetPolicyStore()).IsAutoUpdateEnabled();
  auto_update_ = values.autoUpdate;
  return BuildSystemInfoElement(values);
}

WStringEx CMsgUtil::BuildProductManifest(const WStringEx& baseKey) {
  CTAVCriticalSectionLock hold(lock_);
  if (MainCore() == nullptr) return WStringEx();
  return MRTTAV::BuildProductManifest(product_list_, baseKey, app_context_);
}

WStringEx CMsgUtil::BuildUserInfo() {
  CTAVCriticalSectionLock hold(lock_);
  WTAVCoreBase* main = MainCore();
  if (main == nullptr) return WStringEx();
  return MRTTAV::BuildUserInfo(main->GetTokenReplacer());
}

WStringEx CMsgUtil::BuildRequestDocument(const WStringEx& baseKey, const WStringEx& requestList) {
  connectivity_.State().WaitFinished(connectivity_wait_);
  CTAVCriticalSectionLock hold(lock_);
  if (MainCore() == nullptr) return WStringEx();
  const WStringEx systemInfo = BuildSystemInfoLocked();
  const WStringEx productManifest = BuildProductManifest(baseKey);
  const WStringEx userInfo = BuildUserInfo();
  return BuildMultipartDocument(productManifest, systemInfo, userInfo, requestList);
}

WStringEx CMsgUtil::BuildRetrievalRequest(bool preloaded, bool resetTimestamp,
                                          RequestTrackers& trackers) {
  if (MainCore() == nullptr) return WStringEx();
  const WStringEx requestList =
      preloaded ? BuildPreloadRequestList() : BuildRequestList(resetTimestamp, trackers);
  RebuildProductList();
  return BuildRequestDocument(GetBaseRegistryKey(), requestList);
}

}  // namespace MRTTAV
