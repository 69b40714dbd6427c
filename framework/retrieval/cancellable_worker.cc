/*
 * Runs one task at a time on a thread that watches the worker's cancellation token. running_ and
 * started_ are guarded by mutex_; finished_ wakes waiters when a task ends. Start joins any
 * previous thread and resets the token before launching. Run clears running_ only after the task
 * and its transfer watch have ended.
 */
#include "framework/retrieval/cancellable_worker.h"

#include <system_error>
#include <utility>

#include "framework/base/guarded_call.h"

namespace MRTTAV {

CCancellableWorker::~CCancellableWorker() {
  Cancel();
  Join();
}

bool CCancellableWorker::Start(std::function<void()> task) {
  {
    platform::MutexLock hold(mutex_);
    // The lock is released before Join, which waits for a thread that itself takes mutex_ at the
    // end of Run.
    if (running_) return false;
  }
  // A previous thread whose task returned must be joined before thread_ is reassigned, since
  // assigning to a joinable std::thread terminates the program.
  Join();
  // The reset keeps a cancel aimed at the previous task from stopping the new one.
  token_.Reset();
  {
    platform::MutexLock hold(mutex_);
    running_ = true;
    started_ = true;
  }
  try {
    thread_ = std::thread([this, task = std::move(task)] { Run(task); });
  } catch (const std::system_error&) {
    platform::MutexLock hold(mutex_);
    // started_ stays true after a failed thread creation.
    running_ = false;
    return false;
  }
  return true;
}

void CCancellableWorker::Run(const std::function<void()>& task) {
  {
    // The watch's scope closes before running_ is cleared, so a task reported as finished no
    // longer watches the token.
    platform::ScopedTransferCancellation watch(token_);
    // A task reports through its own results; nothing leaves the thread.
    GuardedCall(false, [&task] {
      task();
      return true;
    });
  }
  {
    platform::MutexLock hold(mutex_);
    running_ = false;
  }
  // Signalled after the lock is released.
  finished_.SignalAll();
}

void CCancellableWorker::Join() {
  if (thread_.joinable()) thread_.join();
}

bool CCancellableWorker::IsRunning() const {
  platform::MutexLock hold(mutex_);
  return running_;
}

bool CCancellableWorker::WasStarted() const {
  platform::MutexLock hold(mutex_);
  return started_;
}

bool CCancellableWorker::WaitFinished(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  platform::MutexLock hold(mutex_);
  while (running_) {
    // On timeout the flag is read again, so a task that ended at the deadline still gives true.
    if (!finished_.WaitUntil(mutex_, deadline)) return !running_;
  }
  return true;
}

}  // namespace MRTTAV
