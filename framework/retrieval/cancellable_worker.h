// CCancellableWorker: one worker thread that runs one task at a time while its
// transfers watch the worker's own cancellation token.
//
// A thread that blocks in a network transfer cannot be killed safely on this
// platform, so the engine's threads are stopped by cooperation instead: Cancel()
// cancels the token, which ends the task's transfers within about a second
// (framework/platform/transfer_cancellation.h) and which the task checks between
// its steps (platform::IsCurrentTransferCancelled on the worker thread); Join()
// then waits for the task to return. The owner joins before it destroys anything
// the task uses, so no thread outlives its objects.
//
// Thread safety: Start, Cancel, Join and the destructor are called by the owning
// thread; IsRunning and WaitFinished from any thread; the task runs on the worker.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "framework/platform/net/transfer_cancellation.h"
#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV {

class CCancellableWorker {
 public:
  CCancellableWorker() = default;
  // Cancels a running task and joins it.
  ~CCancellableWorker();
  CCancellableWorker(const CCancellableWorker&) = delete;
  CCancellableWorker& operator=(const CCancellableWorker&) = delete;

  // Starts `task` on a new thread with a fresh (not cancelled) token. A thread
  // whose task has returned is joined first. False, and nothing starts, while a
  // task still runs or when no thread can be made. Exceptions the task throws end
  // the task and go no further.
  bool Start(std::function<void()> task);
  // Cancels the token of the current task (its transfers stop, its steps see it).
  void Cancel() { token_.Cancel(); }
  bool IsCancelled() const { return token_.IsCancelled(); }
  // Waits for the thread to end, without bound: call Cancel() first for a prompt end.
  void Join();
  // True from Start until the task returns.
  bool IsRunning() const;
  // True once a thread was started (running or ended, joined or not).
  bool WasStarted() const;
  // Waits at most `timeout` for a running task to return; true when none runs.
  bool WaitFinished(std::chrono::milliseconds timeout) const;

 private:
  void Run(const std::function<void()>& task);

  platform::TransferCancellation token_;
  std::thread thread_;
  mutable platform::Mutex mutex_;
  mutable platform::CondVar finished_;
  bool running_ GUARDED_BY(mutex_) = false;
  bool started_ GUARDED_BY(mutex_) = false;
};

}  // namespace MRTTAV
