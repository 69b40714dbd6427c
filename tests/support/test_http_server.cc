#include "tests/support/test_http_server.h"

#include <chrono>

#include "support/server_support.h"

// ThreadSanitizer sees the worker threads of the uninstrumented cpp-httplib
// library race inside it when it answers requests side by side (parallel
// downloads do that). Reports with a frame in that library are left out: our
// framework never runs below its frames, only the test servers' handlers do.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libcpp-httplib.so\n";
}

namespace MRTTAV::testing {

std::string RecordedRequest::Header(const std::string& name) const {
  auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

size_t RecordedRequest::HeaderCount(const std::string& name) const {
  return headers.count(name);
}

TestHttpServer::TestHttpServer() : server_(std::make_unique<httplib::Server>()) {}

TestHttpServer::TestHttpServer(const std::string& certificate_pem, const std::string& key_pem)
    : server_(std::make_unique<httplib::SSLServer>(certificate_pem.c_str(), key_pem.c_str())),
      tls_(true) {}

TestHttpServer::~TestHttpServer() { Stop(); }

bool TestHttpServer::Start() {
  if (!server_->is_valid()) return false;
  auto serve = [this](const httplib::Request& request, httplib::Response& response) {
    Serve(request, response);
  };
  const std::string any = ".*";
  server_->Get(any, serve).Post(any, serve).Put(any, serve).Patch(any, serve);
  server_->Delete(any, serve).Options(any, serve);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The socket listens already; waiting for the loop keeps Stop() from racing it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  return server_->is_running();
}

void TestHttpServer::Stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  // An idle kept-alive connection would hold the stop until its keep-alive
  // time runs out: the server's ends of its connections are shut down at once.
  platform::ShutDownAcceptedConnections(port_);
  thread_.join();
}

std::string TestHttpServer::Url(const std::string& path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

void TestHttpServer::SetHandler(Handler handler) {
  platform::MutexLock lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
  platform::MutexLock lock(mutex_);
  return requests_;
}

size_t TestHttpServer::RequestCount() const {
  platform::MutexLock lock(mutex_);
  return requests_.size();
}

void TestHttpServer::Serve(const httplib::Request& request, httplib::Response& response) {
  Handler handler;
  {
    platform::MutexLock lock(mutex_);
    requests_.push_back({request.method, request.target, request.path, request.headers,
                         request.body, request.remote_port});
    handler = handler_;
  }
  response.status = 200;
  if (handler) handler(request, response);
}

}  // namespace MRTTAV::testing
