/*
 * Checks whether a host's port accepts a TCP connection: the host is resolved, then each address
 * is tried with a non-blocking connect whose wait is polled in short slices, so one overall
 * deadline and the thread's cancellation token both apply. A connection that succeeds closes at
 * once when its Socket goes out of scope.
 */
#include "framework/platform/net/tcp_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "framework/platform/net/transfer_cancellation.h"

namespace MRTTAV::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting connect looks at the cancellation token.
constexpr std::chrono::milliseconds kCancelSlice{100};

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Waits for a non-blocking connect to finish; returns 0 or the error number.
int AwaitConnect(int fd, Clock::time_point deadline) {
  for (;;) {
    if (IsCurrentTransferCancelled()) return ECANCELED;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd entry{fd, POLLOUT, 0};
    // Each poll waits at most 100 ms so the token is checked between slices; with 250 ms left the
    // waits are 100, 100 and 50 ms, then ETIMEDOUT. EINTR just loops.
    int ready = poll(&entry, 1, static_cast<int>(std::min(left, kCancelSlice).count()));
    if (ready < 0 && errno != EINTR) return errno;
    if (ready > 0) {
      int error = 0;
      socklen_t length = sizeof(error);
      // Writability only means the connect ended; SO_ERROR holds its outcome, 0 on success.
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
      return error;
    }
  }
}

// Connects to one address; returns 0, the error number, or -1 when no socket
// could be made (the error number is then in `socket_error`).
int ConnectOnce(const addrinfo& address, Clock::time_point deadline, int& socket_error) {
  Socket socket(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         address.ai_protocol));
  if (socket.fd() < 0) {
    socket_error = errno;
    // -1 cannot clash with an errno value, which is positive, so the caller can tell a socket
    // failure from a connect failure.
    return -1;
  }
  if (connect(socket.fd(), address.ai_addr, address.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  return AwaitConnect(socket.fd(), deadline);
}

}  // namespace

TcpProbeResult ProbeTcpConnect(const std::string& host, uint16_t port,
                               std::chrono::milliseconds timeout) {
  TcpProbeResult result;
  if (IsCurrentTransferCancelled()) {
    result.error = ECANCELED;
    return result;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Every resolver failure, whatever its code, is reported as EHOSTUNREACH.
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 ||
      found == nullptr) {
    result.error = EHOSTUNREACH;
    return result;
  }
  std::unique_ptr<addrinfo, AddrInfoDeleter> addresses(found);
  // One deadline covers all addresses, so a slow first address leaves less time for the rest.
  const Clock::time_point deadline = Clock::now() + timeout;
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    int socket_error = 0;
    int error = ConnectOnce(*address, deadline, socket_error);
    if (error == 0) return {TcpProbeOutcome::kConnected, 0};
    if (error < 0) return {TcpProbeOutcome::kSocketFailed, socket_error};
    result.error = error;
    // A refused address moves on to the next, keeping its error; a timeout or cancellation ends
    // the search, since the shared deadline or token would fail every later address too.
    if (error == ETIMEDOUT || error == ECANCELED) break;
  }
  return result;
}

}  // namespace MRTTAV::platform
