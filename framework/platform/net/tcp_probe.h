// A plain TCP connect with a bounded wait: can this host's port be reached at all?
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace MRTTAV::platform {

enum class TcpProbeOutcome {
  kConnected,      // a connection was made (and closed again at once)
  kSocketFailed,   // no socket could be created
  kConnectFailed,  // the host could not be resolved or no address accepted a connection
};

struct TcpProbeResult {
  TcpProbeOutcome outcome = TcpProbeOutcome::kConnectFailed;
  // The system error number (errno) of the failing step; 0 on success. A host name
  // that cannot be resolved gives EHOSTUNREACH, a wait that runs out ETIMEDOUT, a
  // cancelled probe (transfer_cancellation.h) ECANCELED.
  int error = 0;
};

// Resolves `host` (a name or a literal address, IPv6 without brackets) and tries
// its addresses in turn until one accepts or `timeout` has passed in all. Never
// goes through a proxy. Never throws.
TcpProbeResult ProbeTcpConnect(const std::string& host, uint16_t port,
                               std::chrono::milliseconds timeout);

}  // namespace MRTTAV::platform
