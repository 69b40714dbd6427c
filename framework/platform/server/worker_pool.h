// Threads that run tasks: a thread is started only when a task finds none
// waiting, up to a cap, and is kept for the next task once its own ends. Tasks
// beyond the cap wait their turn in order.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <thread>

#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::platform {

class WorkerPool {
 public:
  explicit WorkerPool(size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}
  ~WorkerPool() { Shutdown(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `task` on a worker; false, without running it, once the pool is shut down.
  bool Run(std::function<void()> task) EXCLUDES(mutex_);
  // Returns once every task handed in has run and the threads have ended; later
  // tasks are refused.
  void Shutdown() EXCLUDES(mutex_);

 private:
  void Work() EXCLUDES(mutex_);

  const size_t max_threads_;
  Mutex mutex_;
  CondVar work_;  // signalled when a task is queued or on shutdown
  std::deque<std::function<void()>> tasks_ GUARDED_BY(mutex_);
  std::list<std::thread> threads_ GUARDED_BY(mutex_);
  size_t idle_ GUARDED_BY(mutex_) = 0;
  bool shutting_down_ GUARDED_BY(mutex_) = false;
};

}  // namespace MRTTAV::platform
