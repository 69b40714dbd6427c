/*
 * Start-up steps shared by the server programs. ListenWithLimits sets the client bounds on the
 * server before it binds, and BlockStopSignalsFor reports on `err` when the stop signals cannot be
 * blocked.
 */
#include "tools/common/server_startup.h"

#include "support/server_support.h"

namespace MRTTAV::tools {

platform::Status ListenWithLimits(platform::GatedHttpServer& server, const ServerLimits& limits,
                                  const std::string& host, int port) {
  server.set_request_deadlines(limits.head_deadline, limits.body_deadline);
  server.set_max_workers(limits.max_workers);
  server.set_payload_max_length(limits.max_body);
  std::string reason;
  if (!server.Listen(host, port, &reason)) {
    return platform::Status::Unavailable("cannot listen on " + host + ":" + std::to_string(port) +
                                         (reason.empty() ? std::string() : ": " + reason));
  }
  return platform::Status();
}

bool BlockStopSignalsFor(const char* program, std::FILE* err) {
  if (platform::BlockStopSignals()) return true;
  std::fprintf(err, "%s: cannot set up the stop signals\n", program);
  return false;
}

}  // namespace MRTTAV::tools
