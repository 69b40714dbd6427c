// CConnectivityState: what the engine knows about its connectivity check, the
// test whether the message server can be reached, which runs once per engine on
// a worker thread.
//
// Started -> finished, once: Begin marks a check as started (the caller then runs
// it, usually on its own thread, and reports the result with Finish). Readers ask
// the result after a bounded wait; a reader never waits for a check that was never
// started.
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

  // Waits at most `timeout` for a started check to finish. True when it has
  // finished; false at once when no check was started, and false after the wait
  // when it is still running.
  bool WaitFinished(std::chrono::milliseconds timeout) const;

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
  WStringEx url_ GUARDED_BY(mutex_);
};

}  // namespace MRTTAV
