// The HTTP client on its own: one thread's exchanges one after the other, each
// as if it were the first, while they share one connection.
#include "framework/platform/net/http.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "framework/platform/net/transfer_cancellation.h"
#include "tests/support/hostile_http_server.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/test_http_server.h"

namespace MRTTAV::platform {
namespace {

using testing::HostileConnection;
using testing::HostileHttpServer;
using testing::RecordedRequest;
using testing::TestHttpServer;
using namespace std::chrono_literals;

// Keeps the status and the body; stops after `stop_after` body bytes when set.
class Collector : public HttpResponseHandler {
 public:
  // Records the status only; returning an empty Status lets the exchange go on to the body.
  Status OnResponse(int status, const HttpHeaders&) override {
    status_ = status;
    return Status();
  }
  // With stop_after_ at zero this never stops. Otherwise the first piece that brings the body to
  // stop_after_ bytes or more ends the exchange with Cancelled("enough"). With stop_after_ = 1,
  // the very first piece of /large does it, whatever its size.
  Status OnBody(std::string_view bytes) override {
    body_.append(bytes);
    if (stop_after_ == 0 || body_.size() < stop_after_) return Status();
    return Status::Cancelled("enough");
  }

  // Stays 0 until OnResponse runs, so the failure test can show that no response reached the
  // handler.
  int status_ = 0;
  std::string body_;
  size_t stop_after_ = 0;
};

// Only the URL and the user agent are set; every other field keeps HttpRequest's defaults, which
// the tests show to be a GET that follows no redirect.
HttpRequest Get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.user_agent = "test";
  return request;
}

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Routes by path: two redirects, a response whose fields repeat in different cases and with
    // blanks, a 200000-byte body, and otherwise a body of "at " plus the path, so a test can tell
    // which path was answered.
    server_.SetHandler([](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/moved") {
        res.status = 302;
        res.set_header("Location", "/target");
        return;
      }
      if (req.path == "/moved-to-fields") {
        res.status = 301;
        res.set_header("X-Hop", "redirect");
        res.set_header("Location", "/fields");
        return;
      }
      if (req.path == "/fields") {
        res.set_header("X-Repeated", "one");
        // The same name in another case, with blanks around the value, so lookups must ignore case
        // and Values must trim.
        res.set_header("x-repeated", " two ");
        res.set_header("CONTENT-LANGUAGE", "de");
        res.set_content("fields", "text/plain");
        return;
      }
      if (req.path == "/large") {
        res.set_content(std::string(200000, 'x'), "application/octet-stream");
        return;
      }
      res.set_content("at " + req.path, "text/plain");
    });
    ASSERT_TRUE(server_.Start());
  }

  TestHttpServer server_;
};

TEST_F(HttpTest, AnExchangeTakesNothingFromTheOneBefore) {
  // A post with its own header, body and redirects followed.
  HttpRequest post = Get(server_.Url("/moved"));
  post.method = HttpMethod::kPost;
  post.body = "payload";
  post.headers = {"X-Only-Once: 1", "Content-Type: text/xml"};
  post.max_redirects = 3;
  Collector posted;
  // The 302 is followed once to /target, so this exchange makes two requests and the handler sees
  // the final 200.
  StatusOr<HttpResponse> result = PerformHttpRequest(post, posted);
  ASSERT_TRUE(result.ok()) << result.status();
  EXPECT_EQ(posted.status_, 200);

  // The next exchange: a plain GET that follows no redirect.
  Collector plain;
  // A fresh request on the same thread: nothing of the POST's method, body, headers or redirect
  // limit may carry over.
  result = PerformHttpRequest(Get(server_.Url("/moved")), plain);
  ASSERT_TRUE(result.ok()) << result.status();
  EXPECT_EQ(result->status, 302) << "the redirect is the caller's this time";

  // One stopped by its handler halfway, then a whole one.
  Collector stopped;
  stopped.stop_after_ = 1;
  // The handler's own Cancelled status comes back unchanged; the whole download after it shows
  // that a stopped exchange does not spoil the next.
  EXPECT_EQ(PerformHttpRequest(Get(server_.Url("/large")), stopped).status(),
            Status::Cancelled("enough"))
      << "the handler's own reason ends the exchange";
  Collector whole;
  ASSERT_TRUE(PerformHttpRequest(Get(server_.Url("/large")), whole).ok());
  EXPECT_EQ(whole.body_.size(), 200000u);

  const std::vector<RecordedRequest> requests = server_.Requests();
  // POST /moved, its redirect to /target, GET /moved, and /large twice.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[1].path, "/target");
  const RecordedRequest& get = requests[2];
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.path, "/moved");
  EXPECT_EQ(get.body, "");
  // Neither the POST's headers nor a length for its body may linger in the next request.
  EXPECT_EQ(get.HeaderCount("X-Only-Once"), 0u);
  EXPECT_EQ(get.HeaderCount("Content-Type"), 0u);
  EXPECT_EQ(get.HeaderCount("Content-Length"), 0u);
  EXPECT_EQ(get.Header("User-Agent"), "test");
  // The same client port on the server's side means the GET reused the POST's connection.
  EXPECT_EQ(get.remote_port, requests[0].remote_port) << "still one connection";
}

// A handler may run an exchange of its own while the outer one is under way.
class NestingCollector : public Collector {
 public:
  explicit NestingCollector(std::string inner_url) : inner_url_(std::move(inner_url)) {}
  // Runs a whole inner exchange inside the outer one's response callback, before the outer body
  // arrives; the outer body must still come in complete afterwards.
  Status OnResponse(int status, const HttpHeaders& headers) override {
    inner_ok_ = PerformHttpRequest(Get(inner_url_), inner_).ok();
    return Collector::OnResponse(status, headers);
  }

  std::string inner_url_;
  Collector inner_;
  bool inner_ok_ = false;
};

TEST_F(HttpTest, AnExchangeStartedFromAHandler) {
  NestingCollector outer(server_.Url("/inner"));
  ASSERT_TRUE(PerformHttpRequest(Get(server_.Url("/outer")), outer).ok());
  EXPECT_EQ(outer.body_, "at /outer");
  EXPECT_TRUE(outer.inner_ok_);
  EXPECT_EQ(outer.inner_.body_, "at /inner");
  // And the thread's exchanges go on as before.
  Collector after;
  ASSERT_TRUE(PerformHttpRequest(Get(server_.Url("/after")), after).ok());
  EXPECT_EQ(after.body_, "at /after");
}

// The handler sees the fields of the response it gets, and the result keeps them:
// names in any case, every value of a repeated name, and nothing of a redirect.
class FieldCollector : public Collector {
 public:
  // Copies the fields so the test can compare them after the exchange ends.
  Status OnResponse(int status, const HttpHeaders& headers) override {
    seen_ = headers;
    return Collector::OnResponse(status, headers);
  }
  HttpHeaders seen_;
};

TEST_F(HttpTest, TheFieldsOfTheLastResponseAreReadOnce) {
  HttpRequest request = Get(server_.Url("/moved-to-fields"));
  // /moved-to-fields answers 301 with X-Hop and Location, then /fields answers; only the second
  // response's fields may show.
  request.max_redirects = 1;
  FieldCollector fields;
  const StatusOr<HttpResponse> result = PerformHttpRequest(request, fields);
  ASSERT_TRUE(result.ok()) << result.status();
  // The same checks apply to what the handler saw and to what the result keeps. Values trims each
  // value, so " two " becomes "two", while FirstAsSent gives the text after the colon as it came:
  // " one", with its blank.
  for (const HttpHeaders* headers : {&std::as_const(fields.seen_), &result->headers}) {
    EXPECT_EQ(headers->Values("X-REPEATED"), (std::vector<std::string_view>{"one", "two"}));
    EXPECT_EQ(headers->First("content-language"), "de");
    EXPECT_EQ(headers->FirstAsSent("x-Repeated"), " one");
    EXPECT_FALSE(headers->First("X-Hop")) << "a field of the redirect";
    EXPECT_FALSE(headers->First("Location")) << "a field of the redirect";
  }
}

TEST(HttpHeaders, ParsedFromRawText) {
  // Only the fields after the last status line count, so the block of the 100 Continue is dropped.
  const HttpHeaders headers = HttpHeaders::Parse(
      "HTTP/1.1 100 Continue\r\nX-Early: 1\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Location: /c\r\nlocation:\t/l \r\nLOCATION: /m\r\n"
      "Set-Cookie: a=1\r\nset-cookie: b=2\nno colon here\r\n : nameless\r\n"
      "Location : spaced\r\nX-Empty:\r\n\r\nX-Unended: 1");
  EXPECT_FALSE(headers.First("X-Early")) << "the interim response's fields are gone";
  // "Location " with a blank before the colon is a different name, so it is not among these
  // values.
  EXPECT_EQ(headers.Values("Location"), (std::vector<std::string_view>{"/l", "/m"}));
  EXPECT_EQ(headers.FirstAsSent("Location"), "\t/l ");
  EXPECT_EQ(headers.First("content-location"), "/c");
  // A line ended by a bare \n still counts, so b=2 is kept.
  EXPECT_EQ(headers.Values("SET-COOKIE"), (std::vector<std::string_view>{"a=1", "b=2"}));
  EXPECT_EQ(headers.First("X-Empty"), "");
  EXPECT_FALSE(headers.First("X-Unended")) << "a line without its end is no field yet";
  EXPECT_FALSE(headers.First("no colon here"));
  EXPECT_EQ(headers.First("Location "), "spaced") << "the name keeps its blank";
  EXPECT_EQ(headers.First(" "), "nameless");
  // Content-Location, two location lines, two cookies, the nameless field, "Location " and
  // X-Empty.
  EXPECT_EQ(headers.size(), 8u);
}

// Why an exchange failed reaches its caller as the kind of failure, with the
// client's own words.
TEST(HttpFailure, TimeOutRefusalAndCancelAreToldApart) {
  // The silent server cancels this token itself when it sees /cancel, so the cancel arrives while
  // the client waits for an answer.
  TransferCancellation token;
  HostileHttpServer silent([&token](const std::string& request, HostileConnection& connection) {
    if (request.find("/cancel") != std::string::npos) token.Cancel();
    connection.WaitForPeer();  // never answers
  });
  ASSERT_TRUE(silent.Start());
  int closed_port = 0;
  // A loopback port is taken and closed at once, so a connect to it is refused rather than left
  // unanswered.
  const int socket = testing::ListenOnLoopback(1, &closed_port);
  ASSERT_GE(socket, 0);
  close(socket);  // nobody listens there any more

  struct Case {
    const char* name;
    std::string url;
    std::chrono::milliseconds total_timeout;
    StatusCode code;
    const char* words;
  };
  // "onnect" matches the message whether it says connect or Connect. The empty words of the last
  // row are found in any message, so that row checks only the code.
  const Case kCases[] = {
      {"no answer in time", silent.Url("/slow"), 300ms, StatusCode::kTimedOut, "timed out"},
      {"connection refused", "http://127.0.0.1:" + std::to_string(closed_port) + "/", 10000ms,
       StatusCode::kUnavailable, "onnect"},
      {"cancelled on the way", silent.Url("/cancel"), 10000ms, StatusCode::kCancelled,
       kTransferCancelledText},
      {"not a URL the client takes", "ftp://127.0.0.1/x", 10000ms, StatusCode::kInvalidArgument,
       ""},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    token.Reset();
    ScopedTransferCancellation watched(token);
    HttpRequest request = Get(row.url);
    // Only the first row's 300 ms can run out; the other rows allow 10 s, so that nothing but
    // their own failure can end them.
    request.total_timeout = row.total_timeout;
    Collector answer;
    const StatusOr<HttpResponse> result = PerformHttpRequest(request, answer);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().code(), row.code) << result.status();
    EXPECT_NE(result.status().message().find(row.words), std::string::npos) << result.status();
    EXPECT_EQ(answer.status_, 0) << "no response reached the handler";
  }
}

}  // namespace
}  // namespace MRTTAV::platform
