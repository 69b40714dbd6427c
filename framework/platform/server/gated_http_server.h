// An HTTP server of cpp-httplib whose connections are accepted and read by our
// RequestGate instead of the library's own loop: the library parses each
// request and runs the routes and handlers configured on it as usual, but only
// once the request has arrived whole, so clients that send slowly (or not at
// all) hold no worker. Configure it as an httplib::Server (routes, handlers,
// payload limit, keep-alive count and time, write timeout), then Start it
// instead of calling listen().
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "support/request_gate.h"

namespace MRTTAV::platform {

class GatedHttpServer : public httplib::Server {
 public:
  GatedHttpServer();
  ~GatedHttpServer() override;

  // How long a request's head may take once its first byte came, and its body
  // once the head is there; a client that misses it is answered 408.
  GatedHttpServer& set_request_deadlines(std::chrono::milliseconds head,
                                         std::chrono::milliseconds body);
  // The most requests served at once; more wait their turn, already whole.
  GatedHttpServer& set_max_workers(size_t count);
  // The most bytes of requests not yet whole held over all connections; a
  // request that would hold more is answered 503.
  GatedHttpServer& set_max_waiting_bytes(size_t bytes);

  // Binds `host`:`port` (0: a port the system chooses). False, with the reason
  // in the system's words, when the address cannot be had. Clients that connect
  // wait until Serve().
  bool Listen(const std::string& host, int port, std::string* error);
  void Serve();
  // Listen, then Serve.
  bool Start(const std::string& host, int port, std::string* error);
  // The port served, once started; -1 before.
  int port() const;
  // Ends every connection and returns when the handlers running have returned.
  void Stop();

 private:
  bool ServeRequest(GatedRequest& request);

  RequestGateOptions options_;
  std::unique_ptr<RequestGate> gate_;
};

}  // namespace MRTTAV::platform
