#include "support/gated_http_server.h"

#include <utility>

namespace MRTTAV::platform {
namespace {

// The library's view of a request the gate has received whole: reads come from
// what was received, writes go to the connection.
class GatedStream : public httplib::Stream {
 public:
  explicit GatedStream(GatedRequest& request) : request_(request) {}

  bool is_readable() const override { return request_.HasUnread(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* buffer, size_t size) override {
    return static_cast<ssize_t>(request_.Read(buffer, size));
  }
  ssize_t write(const char* data, size_t size) override { return request_.Write(data, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    request_.RemoteAddress(&ip, &port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    request_.LocalAddress(&ip, &port);
  }
  socket_t socket() const override { return request_.socket(); }

 private:
  GatedRequest& request_;
};

}  // namespace

GatedHttpServer::GatedHttpServer() = default;

GatedHttpServer::~GatedHttpServer() { Stop(); }

GatedHttpServer& GatedHttpServer::set_request_deadlines(std::chrono::milliseconds head,
                                                        std::chrono::milliseconds body) {
  options_.head_time = head;
  options_.body_time = body;
  return *this;
}

GatedHttpServer& GatedHttpServer::set_max_workers(size_t count) {
  options_.max_workers = count;
  return *this;
}

GatedHttpServer& GatedHttpServer::set_max_waiting_bytes(size_t bytes) {
  options_.max_waiting_bytes = bytes;
  return *this;
}

bool GatedHttpServer::Start(const std::string& host, int port, std::string* error) {
  if (!Listen(host, port, error)) return false;
  Serve();
  return true;
}

void GatedHttpServer::Serve() {
  if (!gate_) return;
  // The library streams an answer of a content provider only while it has a
  // listening socket, and stops when it is gone.
  svr_sock_ = gate_->listening_socket();
  gate_->Serve();
}

bool GatedHttpServer::Listen(const std::string& host, int port, std::string* error) {
  RequestGateOptions options = options_;
  options.host = host;
  options.port = port;
  // The library's own settings, as its loop would use them.
  options.idle_time = std::chrono::seconds(keep_alive_timeout_sec_);
  options.write_time = std::chrono::seconds(write_timeout_sec_) +
                       std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::microseconds(write_timeout_usec_));
  options.max_body = payload_max_length_;
  options.max_requests_per_connection = keep_alive_max_count_;
  gate_ = std::make_unique<RequestGate>(
      options, [this](GatedRequest& request) { return ServeRequest(request); });
  if (!gate_->Listen(error)) {
    gate_.reset();
    return false;
  }
  return true;
}

int GatedHttpServer::port() const { return gate_ ? gate_->port() : -1; }

void GatedHttpServer::Stop() {
  svr_sock_ = INVALID_SOCKET;
  if (gate_) gate_->Stop();
}

bool GatedHttpServer::ServeRequest(GatedRequest& request) {
  GatedStream stream(request);
  bool closed = false;
  const bool answered =
      process_request(stream, request.last(), closed, [](httplib::Request& parsed) {
        // The gate answered "100 Continue" itself when it waited for the body;
        // the library would send a second one.
        parsed.headers.erase("Expect");
      });
  return answered && !closed;
}

}  // namespace MRTTAV::platform
