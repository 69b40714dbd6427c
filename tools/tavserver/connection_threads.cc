/*
 * Runs queued connection tasks on worker threads, starting a new thread only when no idle worker
 * can take the task and the cap allows one. Workers count themselves idle while they wait on
 * work_. shutdown closes the queue, wakes every worker and joins the threads it swapped out under
 * the lock.
 */
#include "tools/tavserver/connection_threads.h"

#include <utility>

namespace MRTTAV::tavserver {

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::function<void()> task) {
  {
    platform::MutexLock lock(mutex_);
    if (shutting_down_) return;
    tasks_.push_back(std::move(task));
    // A new thread only when no thread waits for work and the cap allows one.
    if (idle_ < tasks_.size() && threads_.size() < max_threads_) {
      threads_.emplace_back([this] { Work(); });
    }
  }
  work_.Signal();
}

void ConnectionThreads::Work() {
  for (;;) {
    std::function<void()> task;
    {
      platform::MutexLock lock(mutex_);
      ++idle_;
      while (tasks_.empty() && !shutting_down_) work_.Wait(mutex_);
      --idle_;
      // The queue can be empty here only on shutdown, so tasks queued before shutdown are still
      // run before any worker exits.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void ConnectionThreads::shutdown() {
  std::list<std::thread> threads;
  {
    platform::MutexLock lock(mutex_);
    shutting_down_ = true;
    threads.swap(threads_);
  }
  work_.SignalAll();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace MRTTAV::tavserver
