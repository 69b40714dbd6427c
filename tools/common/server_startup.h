// The start-up the server programs share: the stop signals blocked before any
// thread exists, and a server bound with the bounds that keep slow clients from
// holding its workers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#include "support/gated_http_server.h"
#include "tav/platform/status.h"

namespace MRTTAV::tools {

// Bounds on a server's clients. A request's head must have arrived
// `head_deadline` after its first byte and its body `body_deadline` after the
// head (answered 408 and closed otherwise); until then the connection holds no
// worker. At most `max_workers` requests are handled at once, and a body over
// `max_body` bytes is refused.
struct ServerLimits {
  std::chrono::milliseconds head_deadline;
  std::chrono::milliseconds body_deadline;
  size_t max_workers;
  size_t max_body;
};

// Sets `limits` on `server` and binds `host`:`port` (0: an ephemeral port); the
// caller serves with Serve() once it is ready for requests. The error names the
// address and why it cannot be bound.
platform::Status ListenWithLimits(platform::GatedHttpServer& server, const ServerLimits& limits,
                                  const std::string& host, int port);

// A server program's first step, before any thread exists, so that every
// thread inherits the blocked signals and only WaitForStopSignal sees them.
// False, after telling `err` "<program>: cannot set up the stop signals".
bool BlockStopSignalsFor(const char* program, std::FILE* err);

}  // namespace MRTTAV::tools
