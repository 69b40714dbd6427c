/*
 * Tracks one connectivity check through started, finished and connected under a single mutex, with
 * a condition variable that wakes waiters on Finish. decided_offline_ is set by a reader whose
 * wait ran out first and forces Finish to record offline. settling_, set by BeginConnected, grants
 * readers a further kSettleBound wait.
 */
#include "framework/retrieval/connectivity_state.h"

namespace MRTTAV {

bool CConnectivityState::Begin(const WStringEx& url) {
  platform::MutexLock hold(mutex_);
  // A second Begin keeps the first URL.
  if (started_) return false;
  started_ = true;
  url_ = url;
  return true;
}

void CConnectivityState::Finish(bool connected) {
  {
    platform::MutexLock hold(mutex_);
    if (!started_ || finished_) return;
    // A reader's earlier decision overrides a connected result.
    connected_ = connected && !decided_offline_;
    finished_ = true;
  }
  // Signalled after the lock is released.
  finished_changed_.SignalAll();
}

bool CConnectivityState::WaitFinished(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  platform::MutexLock hold(mutex_);
  if (!started_) return false;
  while (!finished_) {
    // On timeout the flag is read again under the lock.
    if (!finished_changed_.WaitUntil(mutex_, deadline)) return finished_;
  }
  return true;
}

bool CConnectivityState::BeginConnected() {
  platform::MutexLock hold(mutex_);
  // Also refuses once the check has finished.
  if (!started_ || finished_ || decided_offline_) return false;
  settling_ = true;
  return true;
}

bool CConnectivityState::WaitForDecision(std::chrono::milliseconds timeout) {
  if (WaitFinished(timeout)) return true;
  platform::MutexLock hold(mutex_);
  // With no check started it returns false without marking anything offline; a finished check
  // returns true.
  if (!started_ || finished_) return finished_;
  if (!settling_) {
    // Permanent: a later Finish(true) still records offline.
    decided_offline_ = true;
    return false;
  }
  // The deadline is a fresh kSettleBound from now, so a reader may wait its timeout plus one
  // second in total.
  const auto deadline = std::chrono::steady_clock::now() + kSettleBound;
  while (!finished_) {
    if (!finished_changed_.WaitUntil(mutex_, deadline)) break;
  }
  return finished_;
}

bool CConnectivityState::IsStarted() const {
  platform::MutexLock hold(mutex_);
  return started_;
}

bool CConnectivityState::IsFinished() const {
  platform::MutexLock hold(mutex_);
  return finished_;
}

bool CConnectivityState::IsConnected() const {
  platform::MutexLock hold(mutex_);
  return connected_;
}

WStringEx CConnectivityState::GetUrl() const {
  platform::MutexLock hold(mutex_);
  return url_;
}

}  // namespace MRTTAV
