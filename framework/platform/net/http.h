// HTTP and HTTPS exchanges on libcurl.
//
// One blocking exchange per call, on the caller's thread, or a batch of them side
// by side (PerformHttpRequests), also on the caller's thread. Every call of the process
// shares one connection cache, one DNS cache and one TLS session cache, so a
// series of requests to the same server reuses its live connection, as the system
// HTTP stack of the original platform does. Each thread keeps one client handle
// for its exchanges on that cache, reset between them, so that a series of
// exchanges does not set up a client for each.
//
// What goes on the wire: the request line, Host, the agent as User-Agent, the
// caller's header lines (each once; a caller's header replaces the client's own of
// the same name), and for a post Content-Length with the body. Nothing else: no
// Accept, no Expect, no default Content-Type. HTTP/1.1 only.
//
// Proxy: the environment's http_proxy, https_proxy, all_proxy and no_proxy (upper
// case accepted too), which is this system's preconfigured proxy. Nothing here
// overrides them.
//
// TLS: an https URL always uses TLS with peer and host-name verification. The
// trusted authorities are the system's; when the environment variable
// CURL_CA_BUNDLE names a file (the convention of the curl tool), that bundle is
// used instead.
//
// Every exchange watches the calling thread's cancellation token
// (transfer_cancellation.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tav/platform/status.h"

namespace MRTTAV::platform {

enum class HttpMethod { kGet, kPost };

struct HttpRequest {
  HttpMethod method = HttpMethod::kGet;
  // Absolute, percent-encoded http:// or https:// URL. Other schemes fail.
  std::string url;
  // "Name: value" lines without line ends. An empty value is sent empty.
  std::vector<std::string> headers;
  // The post body, sent with its length (Content-Length: 0 when empty). Must stay
  // valid for the call. Ignored for a GET.
  std::string_view body;
  std::string user_agent;
  // 0: a redirect answer is handed to the caller like any other. n > 0: up to n
  // redirects are followed, and one more fails the exchange.
  int max_redirects = 0;
  std::chrono::milliseconds connect_timeout{30000};
  // Bound of the whole exchange; zero means none.
  std::chrono::milliseconds total_timeout{0};
  // The exchange is abandoned when fewer than low_speed_limit bytes per second
  // move for low_speed_time; a zero limit switches this off.
  long low_speed_limit = 1;
  std::chrono::seconds low_speed_time{60};
  // Use the process's shared connection cache. libcurl does not support one
  // connection cache used by concurrent threads, so an exchange that may run
  // beside another thread's (the connectivity probe) keeps its own connection.
  bool share_connections = true;
};

// The header fields of one response, read once where they arrive: a multimap from
// field name, compared in any case, to each value in the order the server sent
// them. A status line ("HTTP/...") starts afresh, so after followed redirects or a
// 100 Continue only the last response's fields are here. A line without a colon
// is no field; a name keeps its blanks, so "Location :" is not "Location".
class HttpHeaders {
 public:
  // Builds the fields from raw header text: each line ended by LF (CR LF), a
  // piece without a line end is not a field yet.
  static HttpHeaders Parse(std::string_view raw);

  // Adds one header line as the client delivers it, its line end optional.
  void AddLine(std::string_view line);

  // Every value of `name`, in order, without the blanks around it.
  std::vector<std::string_view> Values(std::string_view name) const;
  // The first value of `name`, without the blanks around it; none when missing.
  std::optional<std::string_view> First(std::string_view name) const;
  // The first value of `name` as sent: everything after the colon, blanks kept.
  std::optional<std::string_view> FirstAsSent(std::string_view name) const;
  bool empty() const { return fields_.empty(); }
  size_t size() const { return fields_.size(); }

 private:
  struct NameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  // A multimap keeps the values of one name in their order of insertion.
  std::multimap<std::string, std::string, NameLess> fields_;
};

// Receives the final response (the one after any followed redirects) as it
// arrives. Either call may stop the exchange by returning an error, which then is
// the exchange's result.
class HttpResponseHandler {
 public:
  virtual ~HttpResponseHandler() = default;
  // Once per exchange, before the first body byte, or at the end when there is no
  // body.
  virtual Status OnResponse(int status, const HttpHeaders& headers) = 0;
  // A piece of the body; pieces are at most 16 KiB, never the whole body at once.
  virtual Status OnBody(std::string_view bytes) = 0;
};

// A response that arrived whole and was handed over. Any HTTP status is a response:
// what a 404 means is the caller's to say.
struct HttpResponse {
  int status = 0;
  // The last response's fields (and its trailers, when it had any).
  HttpHeaders headers;
  // Last-Modified in seconds since 1970 (UTC); -1 when it had none or none that
  // reads as a date.
  int64_t last_modified = -1;
};

// Runs one exchange. The response, or why there is none, with the client's own
// words (at most 255 bytes) as the message:
//   kTimedOut         a time-out passed (connect, total, or the low-speed bound)
//   kUnavailable      no connection: name not resolved, refused, reset, or closed
//                     before the whole response arrived
//   kInvalidArgument  the URL cannot be used (malformed, another scheme)
//   kCancelled        the thread's cancellation token was set (kTransferCancelledText)
//   kIo               any other failure of the client (TLS, too many redirects, ...)
// or the error a handler returned to stop it. Never throws.
StatusOr<HttpResponse> PerformHttpRequest(const HttpRequest& request,
                                          HttpResponseHandler& handler);

// One exchange of a batch: the handler must outlive the batch.
struct HttpTransfer {
  HttpRequest request;
  HttpResponseHandler* handler = nullptr;
};

// Called as each exchange of a batch ends, in the order they end, with its index.
using HttpTransferDone = std::function<void(size_t index, StatusOr<HttpResponse> result)>;

// Runs the exchanges of `transfers` side by side on the calling thread, in their
// order, with at most `max_parallel` at once (and so at most that many
// connections to one server), each as PerformHttpRequest would, on the process's
// shared connection cache so that the connections stay alive for the next
// exchange. `done` runs on the calling thread for every transfer, once. The
// calling thread's cancellation token ends the running exchanges within about a
// second; those not started yet end as kCancelled too. No thread is started.
// Never throws unless `done` does.
void PerformHttpRequests(const std::vector<HttpTransfer>& transfers, int max_parallel,
                         const HttpTransferDone& done);

// Text of the error that stops an exchange once its thread's token is cancelled.
inline constexpr char kTransferCancelledText[] = "Transfer cancelled";

}  // namespace MRTTAV::platform
