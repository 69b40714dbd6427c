// The HTTP client on its own: one thread's exchanges one after the other, each
// as if it were the first, while they share one connection.
#include "framework/platform/net/http.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_http_server.h"

namespace MRTTAV::platform {
namespace {

using testing::RecordedRequest;
using testing::TestHttpServer;

// Keeps the status and the body; stops after `stop_after` body bytes when set.
class Collector : public HttpResponseHandler {
 public:
  bool OnResponse(int status, const std::string&) override {
    status_ = status;
    return true;
  }
  bool OnBody(std::string_view bytes) override {
    body_.append(bytes);
    return stop_after_ == 0 || body_.size() < stop_after_;
  }

  int status_ = 0;
  std::string body_;
  size_t stop_after_ = 0;
};

HttpRequest Get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.user_agent = "test";
  return request;
}

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.SetHandler([](const httplib::Request& req, httplib::Response& res) {
      if (req.path == "/moved") {
        res.status = 302;
        res.set_header("Location", "/target");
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
  HttpResult result = PerformHttpRequest(post, posted);
  ASSERT_EQ(result.outcome, HttpOutcome::kCompleted);
  EXPECT_EQ(posted.status_, 200);

  // The next exchange: a plain GET that follows no redirect.
  Collector plain;
  result = PerformHttpRequest(Get(server_.Url("/moved")), plain);
  ASSERT_EQ(result.outcome, HttpOutcome::kCompleted);
  EXPECT_EQ(result.status, 302) << "the redirect is the caller's this time";

  // One stopped by its handler halfway, then a whole one.
  Collector stopped;
  stopped.stop_after_ = 1;
  EXPECT_EQ(PerformHttpRequest(Get(server_.Url("/large")), stopped).outcome, HttpOutcome::kStopped);
  Collector whole;
  ASSERT_EQ(PerformHttpRequest(Get(server_.Url("/large")), whole).outcome, HttpOutcome::kCompleted);
  EXPECT_EQ(whole.body_.size(), 200000u);

  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[1].path, "/target");
  const RecordedRequest& get = requests[2];
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.path, "/moved");
  EXPECT_EQ(get.body, "");
  EXPECT_EQ(get.HeaderCount("X-Only-Once"), 0u);
  EXPECT_EQ(get.HeaderCount("Content-Type"), 0u);
  EXPECT_EQ(get.HeaderCount("Content-Length"), 0u);
  EXPECT_EQ(get.Header("User-Agent"), "test");
  EXPECT_EQ(get.remote_port, requests[0].remote_port) << "still one connection";
}

// A handler may run an exchange of its own while the outer one is under way.
class NestingCollector : public Collector {
 public:
  explicit NestingCollector(std::string inner_url) : inner_url_(std::move(inner_url)) {}
  bool OnResponse(int status, const std::string& headers) override {
    inner_outcome_ = PerformHttpRequest(Get(inner_url_), inner_).outcome;
    return Collector::OnResponse(status, headers);
  }

  std::string inner_url_;
  Collector inner_;
  HttpOutcome inner_outcome_ = HttpOutcome::kFailed;
};

TEST_F(HttpTest, AnExchangeStartedFromAHandler) {
  NestingCollector outer(server_.Url("/inner"));
  ASSERT_EQ(PerformHttpRequest(Get(server_.Url("/outer")), outer).outcome, HttpOutcome::kCompleted);
  EXPECT_EQ(outer.body_, "at /outer");
  EXPECT_EQ(outer.inner_outcome_, HttpOutcome::kCompleted);
  EXPECT_EQ(outer.inner_.body_, "at /inner");
  // And the thread's exchanges go on as before.
  Collector after;
  ASSERT_EQ(PerformHttpRequest(Get(server_.Url("/after")), after).outcome, HttpOutcome::kCompleted);
  EXPECT_EQ(after.body_, "at /after");
}

}  // namespace
}  // namespace MRTTAV::platform
