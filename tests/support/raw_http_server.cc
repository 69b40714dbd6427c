/*
 * Runs a one-thread loopback HTTP server that records each request's raw bytes and answers with
 * one fixed raw response. Start opens a listener and a wake pipe and launches Run, which polls
 * both. Stop writes a byte to the pipe so Run returns, joins the thread and closes the
 * descriptors. ServeOne handles each accepted connection in full before the next is accepted, and
 * it shares requests_ and response_ with the test thread under mutex_.
 */
#include "tests/support/raw_http_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <strings.h>

#include "tests/support/loopback_socket.h"

namespace MRTTAV::testing {
namespace {

// Content-Length of a request head; 0 when absent.
size_t ContentLength(const std::string& head) {
  size_t at = 0;
  // Searching from after each CR LF skips the request line, so only header lines are matched;
  // "Content-Length: 5" gives strtoul(" 5") = 5, since strtoul skips the leading blank.
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    static constexpr char kName[] = "content-length:";
    if (strncasecmp(head.c_str() + at, kName, sizeof kName - 1) == 0) {
      return std::strtoul(head.c_str() + at + sizeof kName - 1, nullptr, 10);
    }
  }
  return 0;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL keeps a peer that closed early from raising SIGPIPE, and a short send is
    // continued from where it stopped.
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

RawHttpServer::~RawHttpServer() { Stop(); }

bool RawHttpServer::Start() {
  listener_ = ListenOnLoopback(16, &port_);
  if (listener_ < 0 || pipe(wake_) != 0) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void RawHttpServer::Stop() {
  if (thread_.joinable()) {
    char byte = 0;
    (void)!write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

std::string RawHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void RawHttpServer::SetResponse(std::string raw) {
  platform::MutexLock lock(mutex_);
  response_ = std::move(raw);
}

std::vector<std::string> RawHttpServer::Requests() const {
  platform::MutexLock lock(mutex_);
  return requests_;
}

void RawHttpServer::Run() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // A readable wake pipe ends the loop even when a connection is also pending.
    if (fds[1].revents != 0) return;
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ServeOne(connection);
    close(connection);
  }
}

void RawHttpServer::ServeOne(int connection) {
  std::string request;
  size_t head_end = std::string::npos;
  char buffer[4096];
  for (;;) {
    if (head_end == std::string::npos) head_end = request.find("\r\n\r\n");
    if (head_end != std::string::npos &&
        request.size() >= head_end + 4 + ContentLength(request.substr(0, head_end + 2))) {
      break;
    }
    pollfd fd{connection, POLLIN, 0};
    // A client that stays silent for 5 seconds ends the read, and whatever arrived is still
    // recorded and answered.
    if (poll(&fd, 1, 5000) <= 0) break;
    ssize_t n = recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  std::string response;
  {
    platform::MutexLock lock(mutex_);
    requests_.push_back(request);
    response = response_;
  }
  SendAll(connection, response);
}

}  // namespace MRTTAV::testing
