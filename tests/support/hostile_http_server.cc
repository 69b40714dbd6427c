/*
 * Runs a scripted HTTP server. Start opens a loopback listener and a wake pipe and runs Accept on
 * a thread, which starts one Serve thread per connection. Serve reads one request and hands it,
 * with a HostileConnection, to the answer. Stop sets stopping_, wakes Accept, shuts down the open
 * connections and joins every thread; open_fds_ and connections_ are shared under mutex_.
 */
#include "tests/support/hostile_http_server.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/loopback_socket.h"

namespace MRTTAV::testing {
namespace {

// Matches the name only after a line end and ignores case, so the request line never matches;
// without the header the body counts as empty.
size_t ContentLength(const std::string& head) {
  static constexpr char kName[] = "\r\ncontent-length:";
  for (size_t at = 0; at + sizeof kName < head.size(); ++at) {
    if (strncasecmp(head.c_str() + at, kName, sizeof kName - 1) == 0) {
      return std::strtoul(head.c_str() + at + sizeof kName - 1, nullptr, 10);
    }
  }
  return 0;
}

// One request, head and body; empty when the peer closed first.
std::string ReadRequest(int fd) {
  std::string request;
  char buffer[16384];
  for (;;) {
    const size_t head_end = request.find("\r\n\r\n");
    if (head_end != std::string::npos &&
        request.size() >= head_end + 4 + ContentLength(request.substr(0, head_end + 2))) {
      return request;
    }
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 10000) <= 0) return request;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return request;
    request.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

bool HostileConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopping()) return false;
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE; after a partial
    // send the loop goes on with the rest.
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool HostileConnection::SendFiller(uint64_t count) {
  // With 1 MiB pieces, 2.5 MiB of filler goes out as 1 MiB, 1 MiB and half a MiB.
  const std::string piece(1 << 20, 'x');
  while (count > 0) {
    const size_t now = static_cast<size_t>(std::min<uint64_t>(count, piece.size()));
    if (!Send(std::string_view(piece).substr(0, now))) return false;
    count -= now;
  }
  return true;
}

bool HostileConnection::Trickle(std::string_view bytes, std::chrono::milliseconds interval) {
  for (char byte : bytes) {
    if (!Send(std::string_view(&byte, 1))) return false;
    // The server's own pace, not a test waiting: a poll that also sees the peer go.
    pollfd waiting{fd_, POLLRDHUP, 0};
    // Any event, whether the peer's hang-up or an error, ends the trickle; a timeout after
    // `interval` lets the next byte go.
    if (poll(&waiting, 1, static_cast<int>(interval.count())) > 0) return false;
  }
  return true;
}

void HostileConnection::WaitForPeer() {
  char buffer[4096];
  while (!stopping()) {
    pollfd waiting{fd_, POLLIN, 0};
    // Data is read and dropped; recv returning 0 or an error means the peer is gone, and the 100
    // ms poll lets stopping() be seen.
    if (poll(&waiting, 1, 100) > 0 && recv(fd_, buffer, sizeof buffer, 0) <= 0) return;
  }
}

HostileHttpServer::~HostileHttpServer() { Stop(); }

bool HostileHttpServer::Start() {
  listener_ = ListenOnLoopback(64, &port_);
  if (listener_ < 0 || pipe(wake_) != 0) return false;
  acceptor_ = std::thread([this] { Accept(); });
  return true;
}

void HostileHttpServer::Stop() {
  stopping_ = true;
  if (acceptor_.joinable()) {
    char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    acceptor_.join();
  }
  std::list<std::thread> connections;
  {
    platform::MutexLock lock(mutex_);
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
    // The threads are joined outside the lock, because each Serve takes mutex_ before it ends.
    connections.swap(connections_);
  }
  for (std::thread& connection : connections) connection.join();
  // Reset to -1 so that a second Stop, such as the destructor's after an explicit one, closes
  // nothing twice.
  for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

std::string HostileHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HostileHttpServer::Accept() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    platform::MutexLock lock(mutex_);
    open_fds_.push_back(fd);
    // The fd is listed before its thread starts, under the lock Stop takes, so Stop's shutdown
    // reaches every connection.
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void HostileHttpServer::Serve(int fd) {
  const std::string request = ReadRequest(fd);
  if (!request.empty() && !stopping_) {
    ++requests_;
    HostileConnection connection(fd, stopping_);
    answer_(request, connection);
  }
  platform::MutexLock lock(mutex_);
  // Closed under the lock so that Stop never shuts down a number that is already closed and
  // possibly reused.
  open_fds_.remove(fd);
  close(fd);
}

std::string AnswerHead(const std::string& status_line, std::initializer_list<std::string> headers) {
  std::string head = "HTTP/1.1 " + status_line + "\r\n";
  for (const std::string& header : headers) head += header + "\r\n";
  return head + "\r\n";
}

}  // namespace MRTTAV::testing
