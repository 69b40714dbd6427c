// CBackgroundRetrieval: the background retrieval of one message-data object: when
// one starts (CheckAndStart, SetAutoRetrieve) and its thread, which waits for the
// connectivity check and then retrieves into the other cache and switches to it
// when the system is online. At most one runs at a time.
//
// It serves its message-data object: the product context and the engine are that
// object's, read when needed; the auto-retrieve switch and the thread are its own.
// The decisions are those of background_retrieval_plan.h.
//
// Threads. The host thread calls every operation but IsCancelled; the thread runs
// the engine's online test and RetrieveMessages only. Stopping: Cancel cancels the
// thread's transfer token (a transfer ends within about a second, a retrieval stops
// at its next step, a waiting thread looks at the token every 20 ms), Join waits.
// The owner joins before it destroys the engine. No operation throws.
#pragma once

#include <atomic>
#include <chrono>

#include "framework/retrieval/cancellable_worker.h"

namespace MRTTAV {

class CMessageData;

class CBackgroundRetrieval {
 public:
  // `data` outlives this object and its thread.
  explicit CBackgroundRetrieval(CMessageData& data) : data_(data) {}
  CBackgroundRetrieval(const CBackgroundRetrieval&) = delete;
  CBackgroundRetrieval& operator=(const CBackgroundRetrieval&) = delete;

  // IMessageData::CheckAndStartRetrieval: nothing without a product context.
  void CheckAndStart(bool force, bool update_only);
  // IMessageData::SetAutoRetrieve (on from construction).
  void SetAutoRetrieve(bool on);

  void Cancel() { worker_.Cancel(); }
  void Join() { worker_.Join(); }
  // True once a thread was started (the last one started is remembered).
  bool WasStarted() const { return worker_.WasStarted(); }
  // Waits at most `timeout` for the retrieval to end; true when none runs.
  bool WaitFinished(std::chrono::milliseconds timeout) const {
    return worker_.WaitFinished(timeout);
  }

 private:
  // Starts the thread unless one runs; false when none started.
  bool Start();
  // The thread: waits for the connectivity check, then retrieves into the other
  // cache and switches to it when the system is online.
  void Run();
  // Waits at most `bound` for the connectivity check, giving up early when the
  // retrieval is cancelled; false when cancelled.
  bool WaitForConnectivity(std::chrono::milliseconds bound);

  CMessageData& data_;
  CCancellableWorker worker_;
  std::atomic<bool> auto_retrieve_{true};
};

}  // namespace MRTTAV
