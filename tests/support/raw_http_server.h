// A minimal HTTP server on 127.0.0.1 that keeps the exact bytes of every request,
// for tests of the wire format itself (a header's text down to a trailing blank,
// how often a header is sent). One request per connection: it reads the head and
// a body of Content-Length bytes, answers with the configured raw response and
// closes the connection. Stops on destruction.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::testing {

class RawHttpServer {
 public:
  RawHttpServer() = default;
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  bool Start();
  void Stop();
  int port() const { return port_; }
  std::string Url(const std::string& path = "/") const;

  // The bytes sent back to every request; by default an empty 200 answer.
  void SetResponse(std::string raw) EXCLUDES(mutex_);
  // Each request as received: head (request line and headers, CR LF kept) and body.
  std::vector<std::string> Requests() const EXCLUDES(mutex_);

 private:
  void Run();
  void ServeOne(int connection) EXCLUDES(mutex_);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = -1;
  std::thread thread_;
  mutable platform::Mutex mutex_;
  std::string response_ GUARDED_BY(mutex_) =
      "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  std::vector<std::string> requests_ GUARDED_BY(mutex_);
};

}  // namespace MRTTAV::testing
