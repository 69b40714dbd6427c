// The acceptor of a server's connections. One thread accepts them and waits, for
// all of them at once, until a connection's request has arrived whole (its head
// and a body up to the server's limit); only then does a worker of a bounded pool
// serve it. A kept-alive connection goes back to that thread to wait for its next
// request. So a client that is slow to send, or sends nothing, holds no worker:
// it only holds its own connection, until its deadline closes it.
//
// Deadlines: a connection (new, or kept alive after an answer) may stay silent
// for the idle time; once the first byte of a request came, its head must be
// complete within the head time, and then its body within the body time. One
// that misses its deadline in the middle of a request is answered 408 and
// closed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace MRTTAV::platform {

struct RequestGateOptions {
  std::string host = "127.0.0.1";  // a name or a literal address; IPv6 without brackets
  int port = 0;                    // 0: one the system chooses
  std::chrono::milliseconds idle_time{5000};
  std::chrono::milliseconds head_time{5000};
  std::chrono::milliseconds body_time{30000};
  // How long a write may wait for the client to take more of an answer.
  std::chrono::milliseconds write_time{5000};
  size_t max_head = 64 * 1024;
  size_t max_body = 16 * 1024 * 1024;  // a larger body is not waited for (the handler refuses it)
  size_t max_requests_per_connection = 100;
  size_t max_workers = 8;
  // The most bytes of requests not yet whole held over all connections at once,
  // so that many clients sending large bodies cannot take the machine's memory;
  // a request that would hold more is answered 503 and its connection closed.
  size_t max_waiting_bytes = 256 * 1024 * 1024;
};

// A request that has arrived whole, as a worker serves it.
class GatedRequest {
 public:
  virtual ~GatedRequest() = default;
  // Copies up to `size` bytes of the request (head, then body) from where the
  // last read ended; 0 at the end of the request. Never waits.
  virtual size_t Read(char* buffer, size_t size) = 0;
  virtual bool HasUnread() const = 0;
  // Writes `size` bytes of the answer; -1 when the connection failed, or the
  // client took nothing for the write time.
  virtual ssize_t Write(const char* data, size_t size) = 0;
  // True when the connection ends after this request: its body was over the
  // limit and was not read (what follows is no request), or it served its
  // maximum number of requests.
  virtual bool last() const = 0;
  virtual int socket() const = 0;
  virtual void RemoteAddress(std::string* ip, int* port) const = 0;
  virtual void LocalAddress(std::string* ip, int* port) const = 0;
};

// Serves one request on a worker; true to keep the connection for the next.
using GatedRequestHandler = std::function<bool(GatedRequest& request)>;

class RequestGate {
 public:
  RequestGate(RequestGateOptions options, GatedRequestHandler handler);
  ~RequestGate();
  RequestGate(const RequestGate&) = delete;
  RequestGate& operator=(const RequestGate&) = delete;

  // Binds and listens (the listening socket is this server's own, see
  // SetListenerSocketOptions). False, with the reason in the system's words,
  // when the address cannot be had. Clients that connect wait until Serve().
  bool Listen(std::string* error);
  // Starts accepting and serving, once Listen succeeded.
  void Serve();
  // The port listened on; -1 before Listen.
  int port() const;
  // The listening socket; -1 before Listen and after Stop.
  int listening_socket() const;
  // Stops accepting, closes every connection (one being served is shut down, so
  // its answer fails at once), and returns when the workers are done. Safe to
  // call more than once.
  void Stop();

 private:
  class Loop;
  std::unique_ptr<Loop> loop_;
};

// Raises this process's limit of open descriptors to the most it may have: a
// server holds one for every connection. False when it cannot.
bool RaiseOpenFileLimit();

}  // namespace MRTTAV::platform
