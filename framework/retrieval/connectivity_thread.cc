// The engine's connectivity check: once per engine, on a worker thread, for the
// message server of the product that created the context.
#include "framework/retrieval/msg_util.h"
#include "framework/retrieval/request_state.h"
#include "framework/transport/connectivity_check.h"

namespace MRTTAV {

void CMsgUtil::StartConnectivityCheck(const WStringEx& registryKey) {
  const WStringEx url = GetMessageServerUrl(registryKey);
  if (!connectivity_.Begin(url)) return;
  if (!connectivity_worker_.Start([this, url] { RunConnectivityCheck(url); })) {
    connectivity_.Finish(false);
  }
}

void CMsgUtil::CancelConnectivityCheck() { connectivity_worker_.Cancel(); }

void CMsgUtil::RunConnectivityCheck(const WStringEx& url) {
  bool connected = false;
  try {
    connected = IsInternetConnected(url, false);
    if (connected) {
      CTAVCriticalSectionLock hold(lock_);
      handler_.SetOnline(true);
    }
  } catch (...) {
    // Memory ran out inside the check: it counts as offline.
  }
  // Last, so that a reader that saw the check finished also sees the documents
  // marked online.
  connectivity_.Finish(connected);
}

bool CMsgUtil::WaitForConnectivityCheck(int milliseconds) const {
  return connectivity_.WaitFinished(std::chrono::milliseconds(milliseconds));
}

}  // namespace MRTTAV
