// SIGINT and SIGTERM while tavcenter waits for the browser and the person (the
// pages of a push message or a wizard): a thread of its own waits for them, so
// that they end every wait at once.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::tavcenter {

class StopSignals {
 public:
  // `on_stop` ends the waits of the caller when a signal comes (on the thread
  // that waits for it). The caller blocked the signals (BlockStopSignals).
  explicit StopSignals(std::function<void()> on_stop);
  // Wakes the waiting thread when no signal came; a pending one is dropped at exit.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Sleeps `duration`; false when a stop signal came first.
  bool SleepFor(std::chrono::milliseconds duration) EXCLUDES(mutex_);
  bool stopped() EXCLUDES(mutex_);

 private:
  void Stop() EXCLUDES(mutex_);

  std::function<void()> on_stop_;
  platform::Mutex mutex_;
  platform::CondVar changed_;
  bool stopped_ GUARDED_BY(mutex_) = false;
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace MRTTAV::tavcenter
