// CConnectivityState: what the engine knows about its connectivity check, the
// test whether the message server can be reached, which runs once per engine on
// a worker thread.
//
// Started -> finished, once: Begin marks a check as started (the caller then runs
// it, usually on its own thread, and reports the result with Finish). Readers ask
// the result after a bounded wait; a reader never waits for a check that was never
// started.
//
// The readers' bound decides: a reader that waits for the answer (WaitForDecision)
// and finds the check still running when its bound is over makes the check count
// as offline for good, whatever it finds later; so a check whose probe outlasts
// the readers' wait is never turned into "online" behind their backs. A check that
// found the server reachable asks first (BeginConnected) whether it still may say
// so, and readers then wait the little more it takes to finish.
//
// Thread-safe: one mutex guards the flags and the URL; Finish wakes every waiter.
#pragma once

#include <chrono>

#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class CConnectivityState {
 public:
  CConnectivityState() = default;
  CConnectivityState(const CConnectivityState&) = delete;
  CConnectivityState& operator=(const CConnectivityState&) = delete;

  // Marks a check of `url` as started. False, and nothing changes, when a check
  // was started before (it runs or has finished): a check runs once.
  bool Begin(const WStringEx& url);
  // The check's result: the connected flag (when `connected`), then the finished
  // flag; wakes every waiter. Does nothing when no check was started or it
  // finished already.
  void Finish(bool connected);
  // Asked by the check before it acts on a connected result: false when a reader's
  // decisive wait ran out first, and the check is then offline. After true, a
  // reader whose bound runs out waits up to kSettleBound more for Finish.
  bool BeginConnected();

  // Waits at most `timeout` for a started check to finish. True when it has
  // finished; false at once when no check was started, and false after the wait
  // when it is still running.
  bool WaitFinished(std::chrono::milliseconds timeout) const;
  // The wait of a reader that needs the answer now: as WaitFinished, but a check
  // still running when the wait is over is offline from then on (see above).
  bool WaitForDecision(std::chrono::milliseconds timeout);

  // How much longer a reader waits for a check that has begun reporting "connected".
  static constexpr std::chrono::milliseconds kSettleBound{1000};

  bool IsStarted() const;
  bool IsFinished() const;
  // True only after a finished check found the server reachable.
  bool IsConnected() const;
  // The URL the check tests; empty before Begin.
  WStringEx GetUrl() const;

 private:
  mutable platform::Mutex mutex_;
  mutable platform::CondVar finished_changed_;
  bool started_ GUARDED_BY(mutex_) = false;
  bool finished_ GUARDED_BY(mutex_) = false;
  bool connected_ GUARDED_BY(mutex_) = false;
  bool decided_offline_ GUARDED_BY(mutex_) = false;  // a reader's bound ran out first
  bool settling_ GUARDED_BY(mutex_) = false;         // BeginConnected said yes
  WStringEx url_ GUARDED_BY(mutex_);
};

}  // namespace MRTTAV
