// CMessageData: creation, the product context, the refresh operations and the
// retrievals (the queries are in message_data_queries.cc).
#include "framework/retrieval/message_data.h"

#include <algorithm>
#include <new>

#include "tav/logger.h"
#include "framework/retrieval/background_retrieval_plan.h"
#include "framework/retrieval/request_state.h"
#include "framework/tracking/msg_policy.h"
#include "framework/context/core_constants.h"
#include "framework/retrieval/retrieval_constants.h"

namespace MRTTAV {

CMessageData* CMessageData::Create() {
  CTAVPerformanceLogger timer(kCreateMessageDataTimer);
  CMessageData* data = new (std::nothrow) CMessageData();
  if (data == nullptr) return nullptr;
  if (!data->engine_.GetXmlHandler().SetUp()) {
    data->Release();
    return nullptr;
  }
  return data;
}

IMessageData* CreateMessageData() { return CMessageData::Create(); }

CMessageData::~CMessageData() { StopThreads(); }

void CMessageData::StopThreads() {
  background_.Cancel();
  engine_.CancelConnectivityCheck();
  background_.Join();
  // The engine joins the connectivity check when it is destroyed.
}

void CMessageData::Release() { delete this; }

WTAVCoreBase* CMessageData::GetMainCore() const {
  return core_ ? core_->GetMainCore() : nullptr;
}

ITAVCore* CMessageData::CreateCore(const WStringEx& moduleFolder,
                                   const WStringEx& resourceLibrary,
                                   const WStringEx& languageFolder,
                                   const WStringEx& libraryName, const WStringEx& productKey,
                                   const WStringEx& dataFileName, const WStringEx& productId) {
  if (core_) return nullptr;
  try {
    engine_.StartConnectivityCheck(productKey);
    TAVCorePtr core(CreateTAVPrivilegeCore(moduleFolder, resourceLibrary, languageFolder,
                                           libraryName, productKey, dataFileName, productId));
    if (!core) return nullptr;
    core_ = std::move(core);
    engine_.SetProductContext(core_.get());
    engine_.RefreshSystemInfo();
    return core_.get();
  } catch (...) {
    return core_.get();
  }
}

ITAVCore* CMessageData::GetCore() { return core_.get(); }

bool CMessageData::IsRetrievalRunning() { return CMsgUtil::IsRetrievalRunning(); }

void CMessageData::IncrementLaunches() {
  if (GetMainCore() == nullptr) return;
  IncrementMsgSysLaunches(BaseKey());
}

void CMessageData::RefreshProductManifest() {
  try {
    engine_.RefreshProductManifest();
  } catch (...) {
  }
}

void CMessageData::RefreshUserInfo() {
  try {
    engine_.RefreshUserInfo();
  } catch (...) {
  }
}

void CMessageData::RefreshFileInfo() {
  try {
    engine_.RefreshFileInfo();
  } catch (...) {
  }
}

void CMessageData::SetOnline(bool on) { engine_.SetOnline(on); }

bool CMessageData::IsOnline() { return engine_.IsOnline(kOnlineWaitMs); }

void CMessageData::SetAppContext(const WStringEx& appContext) {
  try {
    engine_.SetAppContext(appContext);
  } catch (...) {
  }
}

WStringEx CMessageData::GetAppContext() {
  try {
    return engine_.GetAppContext();
  } catch (...) {
    return WStringEx();
  }
}

CMsgStatus CMessageData::RetrieveMessages(bool preloaded, bool useCurrentCache, bool switchCache,
                                          bool resetTimestamp, bool processAutoUpdate) {
  try {
    return engine_.RetrieveMessages(preloaded, useCurrentCache, switchCache, resetTimestamp,
                                    processAutoUpdate);
  } catch (...) {
    return CMsgStatus(CMsgStatus::kGeneralFailure);
  }
}

// --- Background retrieval ---------------------------------------------------------------

void CMessageData::CheckAndStartRetrieval(bool force, bool updateOnly) {
  WTAVCoreBase* main = GetMainCore();
  if (main == nullptr) return;
  try {
    if (ReadRetrieveSetting(BaseKey()) != kRetrieveAllowed && !force) return;
    RetrievalPolicyAnswers answers;
    if (!force) {
      CMsgPolicy policy(&main->GetPolicyStore());
      answers.autoUpdate = policy.IsAutoUpdateEnabled();
      answers.allowed = policy.IsCommunicationEnabled();
    }
    const BackgroundRetrievalPlan plan =
        PlanBackgroundRetrieval(force, updateOnly, auto_retrieve_, answers);
    engine_.SetAutoUpdate(plan.autoUpdate);
    if (!plan.start) return;
    // No product of this build names its own schedule (there is no host product
    // data behind the context), so the default name applies.
    const WStringEx code = RetrievalScheduleCode(RetrievalScheduleName(WStringEx()));
    if (!force && !IsRetrievalDueAtStartup(main->GetRegistryKey(kMsgRetrieveRegistryName), code)) {
      return;
    }
    if (IsRetrievalRunning()) return;
    engine_.SetUpdateOnly(plan.updateOnly ? 1 : 0);
    StartBackgroundRetrieval();
  } catch (...) {
  }
}

void CMessageData::SetAutoRetrieve(bool on) {
  if (auto_retrieve_.exchange(on) == on) return;
  if (on && GetMainCore() != nullptr && !IsRetrievalRunning()) StartBackgroundRetrieval();
}

bool CMessageData::StartBackgroundRetrieval() {
  return background_.Start([this] { RunBackgroundRetrieval(); });
}

void CMessageData::RunBackgroundRetrieval() {
  if (!WaitForConnectivity(std::chrono::milliseconds(kBackgroundConnectivityWaitMs))) {
    return;
  }
  // The online test's own bound, cancellable as well; then its answer.
  if (!WaitForConnectivity(std::chrono::milliseconds(kOnlineWaitMs))) return;
  if (!engine_.IsOnline(0)) return;
  engine_.RetrieveMessages(false, false, true, false, true);
}

bool CMessageData::WaitForConnectivity(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const std::chrono::milliseconds slice(kCancellationPollMs);
  while (!background_.IsCancelled()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || engine_.WaitForConnectivityCheck(static_cast<int>(
                                 std::min(left, slice).count()))) {
      return true;
    }
    // A check that was never started is no reason to wait.
    if (!engine_.GetConnectivityState().IsStarted()) return true;
  }
  return false;
}

}  // namespace MRTTAV
