#include "framework/retrieval/connectivity_state.h"

namespace MRTTAV {

bool CConnectivityState::Begin(const WStringEx& url) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (started_) return false;
  started_ = true;
  url_ = url;
  return true;
}

void CConnectivityState::Finish(bool connected) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!started_ || finished_) return;
    connected_ = connected;
    finished_ = true;
  }
  finished_changed_.notify_all();
}

bool CConnectivityState::WaitFinished(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> hold(mutex_);
  if (!started_) return false;
  return finished_changed_.wait_for(hold, timeout, [this] { return finished_; });
}

bool CConnectivityState::IsStarted() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return started_;
}

bool CConnectivityState::IsFinished() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return finished_;
}

bool CConnectivityState::IsConnected() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return connected_;
}

WStringEx CConnectivityState::GetUrl() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return url_;
}

}  // namespace MRTTAV
