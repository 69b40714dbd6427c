/*
 * Implements the engine's request state, its request builders and the thin entry points that hand
 * retrieval, condition refreshes and the connectivity check to their own classes. Most builders
 * come in pairs: the public one takes the request lock and calls a Locked one, so
 * BuildRequestDocument can compose several elements under a single hold. Builders that report
 * connectivity wait for the check's decision before they take the request lock. Getters and
 * setters of the app context and the request timestamp each hold their own lock only for the copy.
 */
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
  // Stays empty when there is no tracker, so a null tracker appends nothing to the request list.
  WStringEx part;
  if (tracker != nullptr) tracker->GetRequestPart(part);
  return part;
}

}  // namespace

// The request timestamp starts at kInitialRequestTimestamp and the wait bound at
// kConnectivityWaitMs, until SetConnectivityWaitBound changes it.
CMsgUtil::CMsgUtil()
    : request_timestamp_(kInitialRequestTimestamp), connectivity_wait_(kConnectivityWaitMs) {}

CMsgUtil::~CMsgUtil() {
  // The check's task uses the message cache: it must end first.
  connectivity_.Cancel();
  // Cancelling first lets the join wait only for a cancelled check rather than for a full check's
  // run.
  connectivity_.Join();
}

WTAVCoreBase* CMsgUtil::MainCore() const {
  CTAVPrivilegeCore* context = GetProductContext();
  return context != nullptr ? context->GetMainCore() : nullptr;
}

WStringEx CMsgUtil::GetBaseRegistryKey() const {
  WTAVCoreBase* main = MainCore();
  return main != nullptr ? main->GetRegistryKey(kBaseRegistryName) : WStringEx();
}

void CMsgUtil::SetAppContext(const WStringEx& app_context) {
  platform::MutexLock hold(app_context_mutex_);
  app_context_ = app_context;
}

WStringEx CMsgUtil::GetAppContext() const {
  platform::MutexLock hold(app_context_mutex_);
  return app_context_;
}

WStringEx CMsgUtil::GetRequestTimestamp() const {
  platform::MutexLock hold(request_mutex_);
  return request_timestamp_;
}

void CMsgUtil::ResetRequestTimestamp() {
  platform::MutexLock hold(request_mutex_);
  request_timestamp_ = kInitialRequestTimestamp;
}

CMsgStatus CMsgUtil::RetrieveMessages(bool preloaded, bool use_current_cache, bool switch_cache,
                                      bool reset_timestamp, bool process_auto_update) {
  // The temporary run lives only for this call; the braced values fill RetrievalOptions in its
  // field order, so the parameters must stay in that order.
  return CMessageRetrieval(*this, {preloaded, use_current_cache, switch_cache, reset_timestamp,
                                   process_auto_update})
      .Run();
}

bool CMsgUtil::IsRetrievalRunning() { return CMessageRetrieval::IsRetrievalRunning(); }

bool CMsgUtil::ForceReleaseRetrievalLock() {
  return CMessageRetrieval::ForceReleaseRetrievalLock();
}

void CMsgUtil::StartConnectivityCheck(const WStringEx& registry_key) {
  // The callback runs on the check's thread and marks the condition documents online through the
  // cache's own lock, not the request lock.
  connectivity_.Start(GetMessageServerUrl(registry_key), [this] {
    cache_.WithHandler([](CMsgXMLHandler& handler) { handler.SetOnline(true); });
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
  platform::MutexLock hold(request_mutex_);
  RebuildProductListLocked();
}

// The caller holds the request lock; the context is passed on as it is, even when null.
void CMsgUtil::RebuildProductListLocked() { product_list_ = CollectProductList(GetProductContext()); }

ProductList CMsgUtil::GetProductList() const {
  platform::MutexLock hold(request_mutex_);
  return product_list_;
}

WStringEx CMsgUtil::BuildRequestList(bool reset_timestamp, RequestTrackers& trackers) {
  platform::MutexLock hold(request_mutex_);
  WTAVCoreBase* main = MainCore();
  if (main == nullptr) return WStringEx();
  // Read under the request lock; GetBaseRegistryKey takes no lock of its own, so this does not
  // nest.
  const WStringEx base_key = GetBaseRegistryKey();
  // The update filter is on only when no reset was asked and the flag is exactly 1:
  // reset_timestamp false with update_only_ 1 gives true, and update_only_ 2 gives false.
  WStringEx list = BuildMessagesRequest(ReadRequestVersion(base_key), request_timestamp_,
                                        !reset_timestamp && update_only_ == 1,
                                        main->GetOverrideData().GetRequestOverrideElement());
  CMsgPolicy policy(&main->GetPolicyStore());
  // The tracker parts follow in a fixed order, each only when its policy allows it.
  if (policy.IsMessageTrackingEnabled()) list += PartOf(trackers.messages.get());
  if (policy.IsFeatureUsageTrackingEnabled()) list += PartOf(trackers.features.get());
  if (policy.IsFileTrackingEnabled()) list += PartOf(trackers.files.get());
  // The policy request always comes last, after any tracker parts.
  list += GetPolicyRequest();
  return list;
}

WStringEx CMsgUtil::BuildPreloadRequestList() {
  platform::MutexLock hold(request_mutex_);
  if (MainCore() == nullptr) return WStringEx();
  // The main core is checked under the lock, so a product context removed meanwhile gives empty
  // text.
  return BuildPreloadRequest(ReadRequestVersion(GetBaseRegistryKey())) + GetPolicyRequest();
}

WStringEx CMsgUtil::BuildSystemInfo() {
  // Waiting under a lock the check's thread takes would keep it from marking the
  // documents online until the wait ran out.
  connectivity_.State().WaitForDecision(connectivity_wait_);
  platform::MutexLock hold(request_mutex_);
  return BuildSystemInfoLocked();
}

WStringEx CMsgUtil::BuildSystemInfoLocked() {
  WTAVCoreBase* main = MainCore();
  if (main == nullptr) return WStringEx();
  SystemInfoValues values;
  // Whatever the check reports at this point, after the bounded wait, is what goes out.
  values.online = connectivity_.State().IsConnected();
  values.os_version = GetOsVersionText();
  values.hardware_id = main->GetTokenReplacer().ReplaceTokens(kHardwareIdTemplate);
  values.country_code = GetUserCountryCode();
  values.auto_update = CMsgPolicy(&main->GetPolicyStore()).IsAutoUpdateEnabled();
  // Each build of the system information also overwrites the autoupdate flag with the policy's
  // current rule.
  auto_update_ = values.auto_update;
  return BuildSystemInfoElement(values);
}

WStringEx CMsgUtil::BuildProductManifest(const WStringEx& base_key) {
  platform::MutexLock hold(request_mutex_);
  return BuildProductManifestLocked(base_key);
}

WStringEx CMsgUtil::BuildProductManifestLocked(const WStringEx& base_key) {
  if (MainCore() == nullptr) return WStringEx();
  // Qualified with MRTTAV to call the free builder, not this member; GetAppContext takes the app
  // context's lock inside the request lock, the order the header sets.
  return MRTTAV::BuildProductManifest(product_list_, base_key, GetAppContext());
}

WStringEx CMsgUtil::BuildUserInfo() {
  platform::MutexLock hold(request_mutex_);
  return BuildUserInfoLocked();
}

WStringEx CMsgUtil::BuildUserInfoLocked() {
  WTAVCoreBase* main = MainCore();
  if (main == nullptr) return WStringEx();
  return MRTTAV::BuildUserInfo(main->GetTokenReplacer());
}

// The wait comes before the lock, for the reason given in BuildSystemInfo.
WStringEx CMsgUtil::BuildRequestDocument(const WStringEx& base_key, const WStringEx& request_list) {
  connectivity_.State().WaitForDecision(connectivity_wait_);
  platform::MutexLock hold(request_mutex_);
  if (MainCore() == nullptr) return WStringEx();
  // Built in this order under one hold, but passed on as manifest, system information, user
  // information.
  const WStringEx system_info = BuildSystemInfoLocked();
  const WStringEx product_manifest = BuildProductManifestLocked(base_key);
  const WStringEx user_info = BuildUserInfoLocked();
  return BuildMultipartDocument(product_manifest, system_info, user_info, request_list);
}

WStringEx CMsgUtil::BuildRetrievalRequest(bool preloaded, bool reset_timestamp,
                                          RequestTrackers& trackers) {
  // Checked first so nothing is built without a main product; each builder below checks again
  // under its own hold.
  if (MainCore() == nullptr) return WStringEx();
  const WStringEx request_list =
      preloaded ? BuildPreloadRequestList() : BuildRequestList(reset_timestamp, trackers);
  RebuildProductList();
  return BuildRequestDocument(GetBaseRegistryKey(), request_list);
}

}  // namespace MRTTAV
