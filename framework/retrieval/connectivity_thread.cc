#include "framework/retrieval/connectivity_thread.h"

#include "framework/base/guarded_call.h"
#include "framework/transport/connectivity_check.h"

namespace MRTTAV {

void CConnectivityThread::Start(const WStringEx& url, std::function<void()> on_connected) {
  if (!state_.Begin(url)) return;
  if (!worker_.Start([this, url, on_connected = std::move(on_connected)] {
        Run(url, on_connected);
      })) {
    state_.Finish(false);
  }
}

void CConnectivityThread::Run(const WStringEx& url, const std::function<void()>& on_connected) {
  bool connected = false;
  // Memory running out inside the check before it found the server counts as
  // offline.
  GuardedCall(false, [&] {
    connected = IsInternetConnected(url, false);
    // A reader that has already taken the check for offline keeps it so.
    if (connected && state_.BeginConnected()) {
      on_connected();
    } else {
      connected = false;
    }
    return true;
  });
  // Last, so that a reader that saw the check finished also sees the documents
  // marked online.
  state_.Finish(connected);
}

}  // namespace MRTTAV
