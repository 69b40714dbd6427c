#include "tools/tavserver/message_server.h"

#include <chrono>
#include <exception>
#include <optional>

#include "support/server_support.h"
#include "tools/tavserver/catalog_names.h"
#include "tools/tavserver/connection_threads.h"

namespace MRTTAV::tavserver {
namespace {

constexpr size_t kKeepAliveRequests = 1000000;
constexpr char kTextPlain[] = "text/plain; charset=utf-8";
constexpr char kAllowPost[] = "POST";
constexpr char kAllowGet[] = "GET, HEAD";

std::string DefaultReason(const httplib::Request& request, int status) {
  switch (status) {
    case 400:
      return "bad request: not a valid HTTP request";
    case 404:
      return "no such path: " + request.path;
    case 405:
      return "method " + request.method + " is not allowed on " + request.path;
    case 413:
      return "request body too large: more than " + std::to_string(kMaxRequestBody) + " bytes";
    case 414:
      return "request target too long";
    default:
      return "error " + std::to_string(status);
  }
}

// The size of the body the post handler of this thread read itself (the request
// the recorder sees after routing has none), until the recorder has logged it.
thread_local std::optional<size_t> t_post_body_bytes;

// Reads a post's body within kBodyReadDeadline. False, with the answer set, when
// the client was too slow; false without an answer when the transfer failed (the
// HTTP server answers that, 413 for a body over the limit).
bool ReadBodyInTime(const httplib::ContentReader& content, std::string& body,
                    httplib::Response& response) {
  const auto deadline = std::chrono::steady_clock::now() + kBodyReadDeadline;
  bool late = false;
  const bool read = content([&](const char* data, size_t length) {
    if (std::chrono::steady_clock::now() > deadline) {
      late = true;
      return false;
    }
    body.append(data, length);
    return true;
  });
  if (late) {
    response.status = 408;
    response.set_header("Connection", "close");
    response.set_content("request body not received within " +
                             std::to_string(kBodyReadDeadline.count()) + " s\n",
                         kTextPlain);
  }
  return read && !late;
}

bool IsServletPath(const std::string& path) {
  return path == kServletPath || path == kRedirectedServletPath;
}

}  // namespace

MessageServer::MessageServer(ServerOptions options)
    : options_(std::move(options)), catalog_(options_.catalog), recorder_(options_.record) {}

MessageServer::~MessageServer() { Stop(); }

bool MessageServer::Start(std::string* error) {
  if (!recorder_.Open(error)) return false;
  InstallRoutes();
  if (options_.port == 0) {
    port_ = server_.bind_to_any_port(options_.host);
  } else if (server_.bind_to_port(options_.host, options_.port)) {
    port_ = options_.port;
  }
  if (port_ <= 0) {
    // The library only says that binding failed; the system says why.
    const std::string reason = platform::ListenFailureReason(options_.host, options_.port);
    *error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port) +
             (reason.empty() ? std::string() : ": " + reason);
    port_ = -1;
    return false;
  }
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // Stop() is only effective once the accept loop runs; the socket already listens.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  if (!server_.is_running()) {
    *error = "the server did not start";
    Stop();
    return false;
  }
  return true;
}

void MessageServer::Stop() {
  {
    platform::MutexLock lock(stop_mutex_);
    stopping_ = true;
  }
  stop_condition_.SignalAll();
  if (!thread_.joinable()) return;
  server_.stop();
  // Workers wait on idle kept-alive connections until a client speaks or the
  // keep-alive time runs out; ending the connections lets them go at once.
  platform::ShutDownAcceptedConnections(port_);
  thread_.join();
}

std::string MessageServer::BaseUrl() const {
  bool v6 = options_.host.find(':') != std::string::npos;
  std::string host = v6 ? "[" + options_.host + "]" : options_.host;
  return "http://" + host + ":" + std::to_string(port_);
}

void MessageServer::InstallRoutes() {
  server_.new_task_queue = [] { return new ConnectionThreads(); };
  // A client that goes quiet for this long while sending its request is cut off;
  // one that trickles its body has kBodyReadDeadline for all of it (HandlePost).
  server_.set_read_timeout(kReadTimeout);
  server_.set_tcp_nodelay(true);
  server_.set_keep_alive_max_count(kKeepAliveRequests);
  server_.set_payload_max_length(kMaxRequestBody);
  // cpp-httplib would share the port with any other server (SO_REUSEPORT).
  server_.set_socket_options([](socket_t socket) {
    platform::SetListenerSocketOptions(socket);
  });
  InstallHandlers();
  InstallRefusals();
  InstallHooks();
}

void MessageServer::InstallHandlers() {
  auto post = [this](bool redirected) {
    return [this, redirected](const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& content) {
      std::string body;
      const bool in_time = ReadBodyInTime(content, body, response);
      t_post_body_bytes = body.size();
      if (!in_time) return;
      httplib::Request whole = request;
      whole.body = std::move(body);
      HandlePost(whole, response, redirected);
    };
  };
  server_.Post(kServletPath, post(false));
  server_.Post(kRedirectedServletPath, post(true));
  server_.Get(std::string(kContentPathPrefix) + ".*",
              [this](const httplib::Request& request, httplib::Response& response) {
                HandleContent(request, response);
              });
  server_.Get(std::string(kResponsesPathPrefix) + "(messages|preload_messages)\\.xml",
              [this](const httplib::Request& request, httplib::Response& response) {
                HandleRedirectedDocument(request, response);
              });
  server_.Get("/", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        std::string("tavserver: a message server. Clients post their requests to ") +
            kServletPath + "\n",
        kTextPlain);
  });
}

// Known paths with the wrong method: 405 and what is allowed.
void MessageServer::InstallRefusals() {
  auto not_allowed = [](const httplib::Request& request, httplib::Response& response) {
    response.status = 405;
    response.set_header("Allow", IsServletPath(request.path) ? kAllowPost : kAllowGet);
  };
  const std::string content = std::string(kContentPathPrefix) + ".*";
  const std::string responses = std::string(kResponsesPathPrefix) + ".*";
  server_.Get(kServletPath, not_allowed).Get(kRedirectedServletPath, not_allowed);
  for (const std::string& path : {content, responses, std::string("/")}) {
    server_.Post(path, not_allowed);
  }
  for (const std::string& path : {std::string(kServletPath), std::string(kRedirectedServletPath),
                                  content, responses, std::string("/")}) {
    server_.Put(path, not_allowed).Patch(path, not_allowed).Delete(path, not_allowed);
    server_.Options(path, not_allowed);
  }
}

void MessageServer::InstallHooks() {
  server_.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    if (response.body.empty() && response.status != 304) {
      response.set_content(DefaultReason(request, response.status) + "\n", kTextPlain);
    }
  });
  server_.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
        std::string what = "unknown exception";
        try {
          if (failure) std::rethrow_exception(failure);
        } catch (const std::exception& exception) {
          what = exception.what();
        } catch (...) {
        }
        response.status = 500;
        response.set_content("internal error: " + what + "\n", kTextPlain);
      });
  server_.set_post_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        AfterRouting(request, response);
      });
}

int MessageServer::NumberRequest(const httplib::Request& request, httplib::Response& response) {
  if (!recorder_.enabled()) return 0;
  int number = recorder_.RecordRequest(request.method, request.body);
  response.set_header(kRecordNumberHeader, RequestRecorder::NumberText(number));
  return number;
}

void MessageServer::AfterRouting(const httplib::Request& request, httplib::Response& response) {
  if (!recorder_.enabled()) return;
  // Requests the handlers never saw (bad requests, unknown paths) are numbered here.
  int number = 0;
  if (response.has_header(kRecordNumberHeader)) {
    number = std::stoi(response.get_header_value(kRecordNumberHeader));
  } else {
    number = NumberRequest(request, response);
  }
  recorder_.LogLine(number, request.method, request.target, response.status,
                    t_post_body_bytes.value_or(request.body.size()));
  t_post_body_bytes.reset();
}

}  // namespace MRTTAV::tavserver
