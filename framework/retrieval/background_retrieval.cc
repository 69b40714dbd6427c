/*
 * Decides whether a background retrieval starts and runs it on the worker thread. CheckAndStart
 * reads the "Retrieve" setting and the message policy and lets PlanBackgroundRetrieval decide. It
 * sets the engine's auto-update flag even when nothing starts, then checks the schedule and that
 * no retrieval runs before calling Start. Run waits twice for the connectivity check, each wait
 * bounded and cancellable, then retrieves only when the engine reports being online.
 */
#include "framework/retrieval/background_retrieval.h"

#include <algorithm>

#include "framework/context/core_constants.h"
#include "framework/retrieval/background_retrieval_plan.h"
#include "framework/base/guarded_call.h"
#include "framework/retrieval/message_data.h"
#include "framework/retrieval/retrieval_constants.h"
#include "framework/tracking/msg_policy.h"

namespace MRTTAV {

void CBackgroundRetrieval::CheckAndStart(bool force, bool update_only) {
  WTAVCoreBase* main = data_.GetMainCore();
  if (main == nullptr) return;
  CMsgUtil& engine = data_.GetEngine();
  GuardedCall(false, [&] {
    // The setting is read even when forced, but only an unforced check stops on it.
    if (ReadRetrieveSetting(engine.GetBaseRegistryKey()) != kRetrieveAllowed && !force) return false;
    RetrievalPolicyAnswers answers;
    if (!force) {
      CMsgPolicy policy(&main->GetPolicyStore());
      answers.auto_update = policy.IsAutoUpdateEnabled();
      answers.allowed = policy.IsCommunicationEnabled();
    }
    const BackgroundRetrievalPlan plan =
        PlanBackgroundRetrieval(force, update_only, auto_retrieve_, answers);
    // Applied before the start decision, so a plan that starts nothing still updates the flag.
    engine.SetAutoUpdate(plan.auto_update);
    if (!plan.start) return false;
    // No product of this build names its own schedule (there is no host product
    // data behind the context), so the default name applies.
    const WStringEx code = RetrievalScheduleCode(RetrievalScheduleName(WStringEx()));
    // The schedule is asked before the running check, so a due day is committed even when the next
    // line then declines because a retrieval already runs.
    if (!force && !IsRetrievalDueAtStartup(main->GetRegistryKey(kMsgRetrieveRegistryName), code)) {
      return false;
    }
    if (data_.IsRetrievalRunning()) return false;
    engine.SetUpdateOnly(plan.update_only ? 1 : 0);
    return Start();
  });
}

void CBackgroundRetrieval::SetAutoRetrieve(bool on) {
  // exchange returns the old value, so setting the same value does nothing. Turning it on starts a
  // retrieval at once, without the policy or schedule checks.
  if (auto_retrieve_.exchange(on) == on) return;
  if (on && data_.GetMainCore() != nullptr && !data_.IsRetrievalRunning()) Start();
}

bool CBackgroundRetrieval::Start() { return worker_.Start([this] { Run(); }); }

void CBackgroundRetrieval::Run() {
  if (!WaitForConnectivity(std::chrono::milliseconds(kBackgroundConnectivityWaitMs))) return;
  // The online test's own bound, cancellable as well; then its answer.
  if (!WaitForConnectivity(std::chrono::milliseconds(kOnlineWaitMs))) return;
  CMsgUtil& engine = data_.GetEngine();
  // Zero wait: the two waits above already gave the check its time.
  if (!engine.IsOnline(0)) return;
  engine.RetrieveMessages(false, false, true, false, true);
}

bool CBackgroundRetrieval::WaitForConnectivity(std::chrono::milliseconds bound) {
  CMsgUtil& engine = data_.GetEngine();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const std::chrono::milliseconds slice(kCancellationPollMs);
  while (!worker_.IsCancelled()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Each wait lasts at most one polling slice, so cancellation is noticed between slices. A
    // deadline that has passed counts as success, not as cancellation.
    if (left.count() <= 0 || engine.WaitForConnectivityCheck(static_cast<int>(
                                 std::min(left, slice).count()))) {
      return true;
    }
    // A check that was never started is no reason to wait.
    if (!engine.GetConnectivityState().IsStarted()) return true;
  }
  // The loop is left only through cancellation.
  return false;
}

}  // namespace MRTTAV
