// CConnectivityThread: a retrieval engine's connectivity check, the test whether
// the message server can be reached, run once per engine on a worker thread.
//
// Start marks the check as started (CConnectivityState) and runs it on the
// worker: IsInternetConnected(url, false); when the server answers, the caller's
// `on_connected` (the engine marks its condition documents online, under its own
// lock); then the state reports connected and finished, last, so that a reader that
// saw the check finished also sees what `on_connected` did. An exception inside
// (memory running out) counts as offline.
//
// Thread safety: Start, Cancel, Join and the destructor are called by the owning
// engine; the state is read from any thread. The worker is destroyed first, so no
// check outlives the state it reports to; the owner joins it before it destroys
// what `on_connected` uses.
#pragma once

#include <chrono>
#include <functional>

#include "framework/retrieval/cancellable_worker.h"
#include "framework/retrieval/connectivity_state.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class CConnectivityThread {
 public:
  CConnectivityThread() = default;
  CConnectivityThread(const CConnectivityThread&) = delete;
  CConnectivityThread& operator=(const CConnectivityThread&) = delete;

  // Starts the check of `url` unless one was started before; a thread that cannot
  // be made finishes the check as offline.
  void Start(const WStringEx& url, std::function<void()> on_connected);
  // Makes a running check stop early (it then reports offline); for shutdown.
  void Cancel() { worker_.Cancel(); }
  // Waits for the check's thread to end (a cancelled check ends within about
  // 100 ms; an uncancelled one is bounded to about 8 s).
  void Join() { worker_.Join(); }

  // The check's state; the thread that runs the check reports through it.
  CConnectivityState& State() { return state_; }
  const CConnectivityState& State() const { return state_; }

 private:
  void Run(const WStringEx& url, const std::function<void()>& on_connected);

  CConnectivityState state_;
  // Last: destroyed first; its task reports to the state above.
  CCancellableWorker worker_;
};

}  // namespace MRTTAV
