// A recording HTTP (or HTTPS) server on 127.0.0.1 and an ephemeral port, for tests
// that need a real server on the other end of the wire.
//
//   TestHttpServer server;
//   server.SetHandler([](const httplib::Request& req, httplib::Response& res) {
//     res.set_content("hello", "text/plain");
//   });
//   ASSERT_TRUE(server.Start());
//   ... talk to server.Url("/servlet/MessageCenterServer") ...
//   EXPECT_EQ(server.Requests().at(0).method, "POST");
//
// Every request is recorded before the handler runs, whatever its method and path.
// Without a handler the answer is 200 with an empty body. The handler runs on the
// server's threads; it may block (for example on a condition the test controls),
// but must return before the server is stopped. The server stops on destruction.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // as on the request line: path and query, or a proxy's absolute URL
  std::string path;    // decoded, without the query
  httplib::Headers headers;
  std::string body;
  int remote_port = -1;  // the client's port: equal ports mean a reused connection

  // First value of the header (names are case-insensitive); empty when absent.
  std::string Header(const std::string& name) const;
  size_t HeaderCount(const std::string& name) const;
};

class TestHttpServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Plain HTTP.
  TestHttpServer();
  // HTTPS with the certificate and private key of these PEM files.
  TestHttpServer(const std::string& certificate_pem, const std::string& key_pem);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // Binds and starts serving; false when the port cannot be bound or the
  // certificate not loaded.
  bool Start();
  void Stop();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https) followed by `path`.
  std::string Url(const std::string& path = "/") const;

  void SetHandler(Handler handler) EXCLUDES(mutex_);
  std::vector<RecordedRequest> Requests() const EXCLUDES(mutex_);
  size_t RequestCount() const EXCLUDES(mutex_);

 private:
  // Calls the handler without the lock, so that the handler may block.
  void Serve(const httplib::Request& request, httplib::Response& response) EXCLUDES(mutex_);

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = -1;
  std::thread thread_;
  mutable platform::Mutex mutex_;
  Handler handler_ GUARDED_BY(mutex_);
  std::vector<RecordedRequest> requests_ GUARDED_BY(mutex_);
};

}  // namespace MRTTAV::testing
