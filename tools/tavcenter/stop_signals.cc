/*
 * Starts a thread that waits for SIGINT or SIGTERM and then runs Stop, which sets the stopped
 * flag, wakes each SleepFor and calls the caller's `on_stop`.
 */
#include "tools/tavcenter/stop_signals.h"

#include <utility>

#include "support/server_support.h"

namespace MRTTAV::tavcenter {

StopSignals::StopSignals(std::function<void()> on_stop)
    : on_stop_(std::move(on_stop)), thread_([this] {
        platform::WaitForStopSignal();
        Stop();
      }) {}

StopSignals::~StopSignals() {
  if (!stopped()) platform::RequestStop();
  thread_.join();
}

bool StopSignals::SleepFor(std::chrono::milliseconds duration) {
  // The deadline is fixed once, so waking early and waiting again never stretches the sleep.
  const auto end = std::chrono::steady_clock::now() + duration;
  platform::MutexLock lock(mutex_);
  while (!stopped_ && changed_.WaitUntil(mutex_, end)) {
  }
  return !stopped_;
}

bool StopSignals::stopped() {
  platform::MutexLock lock(mutex_);
  return stopped_;
}

void StopSignals::Stop() {
  {
    platform::MutexLock lock(mutex_);
    stopped_ = true;
  }
  // The signal and `on_stop_` run outside the lock, on the signal thread.
  changed_.SignalAll();
  on_stop_();
}

}  // namespace MRTTAV::tavcenter
