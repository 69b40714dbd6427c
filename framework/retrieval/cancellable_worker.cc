#include "framework/retrieval/cancellable_worker.h"

#include <system_error>
#include <utility>

namespace MRTTAV {

CCancellableWorker::~CCancellableWorker() {
  Cancel();
  Join();
}

bool CCancellableWorker::Start(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (running_) return false;
  }
  Join();
  token_.Reset();
  {
    std::lock_guard<std::mutex> hold(mutex_);
    running_ = true;
    started_ = true;
  }
  try {
    thread_ = std::thread([this, task = std::move(task)] { Run(task); });
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> hold(mutex_);
    running_ = false;
    return false;
  }
  return true;
}

void CCancellableWorker::Run(const std::function<void()>& task) {
  {
    platform::ScopedTransferCancellation watch(token_);
    try {
      task();
    } catch (...) {
      // A task reports through its own results; nothing leaves the thread.
    }
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    running_ = false;
  }
  finished_.notify_all();
}

void CCancellableWorker::Join() {
  if (thread_.joinable()) thread_.join();
}

bool CCancellableWorker::IsRunning() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return running_;
}

bool CCancellableWorker::WasStarted() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return started_;
}

bool CCancellableWorker::WaitFinished(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> hold(mutex_);
  return finished_.wait_for(hold, timeout, [this] { return !running_; });
}

}  // namespace MRTTAV
