/*
 * Runs queued tasks on threads started on demand. Run queues a task and may start a worker, Work
 * drains the queue and returns only once it is empty during shutdown, and Shutdown refuses new
 * tasks and joins every worker.
 */
#include "support/worker_pool.h"

#include <utility>

namespace MRTTAV::platform {

bool WorkerPool::Run(std::function<void()> task) {
  {
    MutexLock lock(mutex_);
    if (shutting_down_) return false;
    tasks_.push_back(std::move(task));
    // A new thread starts only when queued tasks outnumber waiting workers, and never beyond the
    // cap.
    if (idle_ < tasks_.size() && threads_.size() < max_threads_) {
      threads_.emplace_back([this] { Work(); });
    }
  }
  work_.Signal();
  return true;
}

void WorkerPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      MutexLock lock(mutex_);
      ++idle_;
      while (tasks_.empty() && !shutting_down_) work_.Wait(mutex_);
      --idle_;
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void WorkerPool::Shutdown() {
  std::list<std::thread> threads;
  {
    MutexLock lock(mutex_);
    shutting_down_ = true;
    threads.swap(threads_);
  }
  work_.SignalAll();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace MRTTAV::platform
