/*
 * Opens many loopback connections that each send a partial request, and then a background thread
 * sends one more byte to every connection each interval until destruction. The destructor sets
 * stopping_ under mutex_ and notifies, so the trickle thread wakes at once instead of finishing
 * its interval. The sockets are closed only after the join, so the thread never sends on a closed
 * descriptor.
 */
#include "tests/support/slow_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "support/request_gate.h"

namespace MRTTAV::testing {
namespace {

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

SlowClients::SlowClients(int port, size_t count, const std::string& start,
                         std::chrono::milliseconds interval)
    : interval_(interval) {
  // Both ends of every connection are descriptors of this process when the
  // server runs in it.
  if (count > 400) platform::RaiseOpenFileLimit();
  for (size_t i = 0; i < count; ++i) {
    const int fd = ConnectTo(port);
    if (fd < 0) break;
    // A connection that fails or sends only part of start ends the opening loop, so opened() may
    // be below count.
    if (send(fd, start.data(), start.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(start.size())) {
      close(fd);
      break;
    }
    fds_.push_back(fd);
  }
  thread_ = std::thread([this] { Trickle(); });
}

SlowClients::~SlowClients() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  thread_.join();
  for (int fd : fds_) close(fd);
}

void SlowClients::Trickle() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_.wait_for(lock, interval_, [this] { return stopping_; })) {
    // MSG_DONTWAIT keeps a full send buffer from blocking the thread while it holds mutex_.
    for (int fd : fds_) send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
}

size_t SlowClients::StillWaiting() const {
  size_t waiting = 0;
  for (int fd : fds_) {
    char byte = 0;
    const ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    // Only EAGAIN counts as waiting; a byte of answer or an end of file (recv returning 0) means
    // the server has already dealt with the connection.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ++waiting;
  }
  return waiting;
}

}  // namespace MRTTAV::testing
