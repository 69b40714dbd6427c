// The task queue of tavserver's HTTP server: each accepted connection is served on
// a thread of its own, up to kMaxConnectionThreads at once (threads are kept for the
// next connection once their own ends). A client that is slow to send its request
// holds only its own thread, so sixteen trickling clients no longer starve a plain
// GET, as a fixed pool of sixteen workers let them; the cap is the bound on how many
// connections are served at once, the rest wait their turn.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <thread>

#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::tavserver {

inline constexpr size_t kMaxConnectionThreads = 256;

class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(size_t max_threads = kMaxConnectionThreads)
      : max_threads_(max_threads) {}
  ~ConnectionThreads() override;

  void enqueue(std::function<void()> task) override EXCLUDES(mutex_);
  // Ends when every queued connection has been served; no new ones are taken.
  void shutdown() override EXCLUDES(mutex_);

 private:
  void Work() EXCLUDES(mutex_);

  const size_t max_threads_;
  platform::Mutex mutex_;
  platform::CondVar work_;  // signalled when a task is queued or on shutdown
  std::deque<std::function<void()>> tasks_ GUARDED_BY(mutex_);
  std::list<std::thread> threads_ GUARDED_BY(mutex_);
  size_t idle_ GUARDED_BY(mutex_) = 0;
  bool shutting_down_ GUARDED_BY(mutex_) = false;
};

}  // namespace MRTTAV::tavserver
