// An HTTP server on 127.0.0.1 that behaves as the test scripts it: each connection
// runs on its own thread, reads one request (head and a body of Content-Length
// bytes) and hands it to the test's answer function, which sends what it likes
// through the connection: garbage, lies, a trickle, a flood, nothing at all.
// Stop (and destruction) ends every connection and waits for the threads; an
// answer that loops checks stopping() or sees its sends fail.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <thread>

#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::testing {

class HostileConnection {
 public:
  HostileConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  // Sends all bytes; false once the peer is gone or the server stops.
  bool Send(std::string_view bytes);
  // Sends `count` bytes of filler ("x" repeated, in large pieces).
  bool SendFiller(uint64_t count);
  // Sends `bytes` one at a time, `interval` apart, until all are sent, the peer is
  // gone or the server stops.
  bool Trickle(std::string_view bytes, std::chrono::milliseconds interval);
  // Waits until the peer closes the connection or the server stops.
  void WaitForPeer();
  bool stopping() const { return stopping_.load(); }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
};

class HostileHttpServer {
 public:
  // `request` holds the head (CR LF kept) and the body.
  using Answer = std::function<void(const std::string& request, HostileConnection& connection)>;

  explicit HostileHttpServer(Answer answer) : answer_(std::move(answer)) {}
  ~HostileHttpServer();
  HostileHttpServer(const HostileHttpServer&) = delete;
  HostileHttpServer& operator=(const HostileHttpServer&) = delete;

  bool Start();
  void Stop() EXCLUDES(mutex_);
  int port() const { return port_; }
  std::string Url(const std::string& path = "/") const;
  // Requests whose answer has begun so far.
  int requests() const { return requests_.load(); }

 private:
  void Accept() EXCLUDES(mutex_);
  void Serve(int fd);

  Answer answer_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::thread acceptor_;
  platform::Mutex mutex_;
  std::list<std::thread> connections_ GUARDED_BY(mutex_);
  std::list<int> open_fds_ GUARDED_BY(mutex_);
};

// The head of an answer: "HTTP/1.1 <status_line>\r\n" and the header lines given
// (each without its line end), then the empty line.
std::string AnswerHead(const std::string& status_line, std::initializer_list<std::string> headers);

}  // namespace MRTTAV::testing
