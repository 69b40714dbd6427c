// IsInternetConnected against loopback servers: the stage it ends in, its one log
// line, and what its HTTP probe sends.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "framework/platform/net/transfer_cancellation.h"
#include "framework/transport/connectivity_check.h"
#include "tests/support/raw_http_server.h"
#include "tests/support/test_http_server.h"
#include "tests/transport/transport_fixture.h"

namespace MRTTAV::testing {
namespace {

// A loopback port that is bound but does not listen: connecting is refused, and
// no other program can take the port while the test runs. Listen() opens it and
// then answers every connection by closing it at once.
class LoopbackPort {
 public:
  // Binds to port 0 on loopback so the kernel picks a free port, then reads the chosen port back
  // with getsockname. If socket, bind or getsockname fails, port_ stays 0, which the tests catch
  // with ASSERT_GT.
  LoopbackPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  // shutdown makes a pending accept in the closer thread fail, so its loop returns and join cannot
  // block for ever. close comes last so the descriptor stays open while that thread may still be
  // using it.
  ~LoopbackPort() {
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    if (closer_.joinable()) closer_.join();
    if (fd_ >= 0) close(fd_);
  }

  int port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Until this runs the port refuses connections. Afterwards a TCP connect succeeds but no HTTP
  // answer ever comes. Call it at most once: assigning to closer_ while it is joinable calls
  // std::terminate.
  bool Listen() {
    if (listen(fd_, 8) != 0) return false;
    closer_ = std::thread([this] {
      for (;;) {
        int connection = accept(fd_, nullptr, nullptr);
        // accept fails once the destructor shuts the socket down, which ends the thread.
        if (connection < 0) return;
        close(connection);
      }
    });
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread closer_;
};

class ConnectivityCheckTest : public TransportTest {
 protected:
  // The same error number fills both the Error and the WSAError field, and the line ends in CRLF,
  // so a match means one whole log line.
  static std::string Line(const std::string& url, bool result, unsigned reason, unsigned error) {
    return "In IsInternetConnected - strURL=" + url + ", Return=" + (result ? "true" : "false") +
           ", Reason=" + std::to_string(reason) + ", Error:" + std::to_string(error) +
           ", WSAError=" + std::to_string(error) + "\r\n";
  }
};

TEST_F(ConnectivityCheckTest, EndsInTheStageThatDecided) {
  TestHttpServer http;
  ASSERT_TRUE(http.Start());
  // A 500 still counts as an answer: the row expects true, which shows the HTTP stage accepts any
  // status.
  http.SetHandler([](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/") res.status = 500;  // any answer will do
  });
  RawHttpServer silent;  // accepts, reads the request, closes without an answer
  // With an empty response the server closes after reading the request, so only the TCP stage can
  // decide.
  silent.SetResponse("");
  ASSERT_TRUE(silent.Start());
  LoopbackPort down;
  ASSERT_GT(down.port(), 0);

  struct Case {
    const char* name;
    std::string url;
    bool allow_dial;
    bool result;
    unsigned reason;
    unsigned error;
  };
  const Case kCases[] = {
      {"file URL needs no network", "file:///var/lib/tav/page.html", false, true, 1, 0},
      {"unparsable URL", "not a url", false, false, 0, 0},
      {"HTTP answer", http.Url("/servlet/MessageCenterServer?a=1"), false, true, 2, 0},
      {"TCP only", silent.Url("/servlet/X"), false, true, 4, 0},
      {"server down", down.Url("/servlet/X"), false, false, 5, ECONNREFUSED},
      {"server down, dialling allowed but impossible", down.Url("/x"), true, false, 5,
       ECONNREFUSED},
  };
  // All rows log into the same text, so each expected line must appear exactly once. Every row
  // differs in URL or result, so no row can match another row's line.
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsInternetConnected(Wide(row.url), row.allow_dial), row.result);
    EXPECT_EQ(CountOf(LogText(), "   " + Line(row.url, row.result, row.reason, row.error)), 1u)
        << LogText();
  }
}

// The server redirects every request, yet the check returns true after exactly one request. So the
// probe does not follow the Location header, and it asks for "/" even though the URL has a path
// and a query.
TEST_F(ConnectivityCheckTest, ProbesTheServerRootWithItsOwnAgentAndNoRedirects) {
  TestHttpServer http;
  ASSERT_TRUE(http.Start());
  http.SetHandler([](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", "/elsewhere");
  });
  const std::string url = http.Url("/servlet/MessageCenterServer?x=1&y=2");
  ASSERT_TRUE(IsInternetConnected(Wide(url), false));
  auto requests = http.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/");
  EXPECT_EQ(requests[0].Header("User-Agent"), "ZLN");
  EXPECT_EQ(requests[0].HeaderCount("Authorization"), 0u);
}

TEST_F(ConnectivityCheckTest, AfterASuccessfulDialTheCheckRunsOnceMore) {
  struct Case {
    const char* name;
    bool reachable_after_dial;
    bool result;
    unsigned reason;
  };
  const Case kCases[] = {
      // 5 stages, 1 for the dial, then the second pass: 4 on a connect, 5 on a failure.
      {"reachable after dialling", true, true, 10},
      {"still down after dialling", false, false, 11},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // A fresh port for each row, so the listener started in the first row cannot make the second
    // row reachable.
    LoopbackPort port;
    int dials = 0;
    // Counts the dials. In the reachable row it starts listening, so the second pass connects. In
    // the other row it reports success while the port still refuses.
    auto dial = [&] {
      ++dials;
      return row.reachable_after_dial ? port.Listen() : true;
    };
    const std::string url = port.Url("/x");
    // This overload takes the dial function as a parameter, so the test replaces real dialling.
    EXPECT_EQ(connectivity_internal::IsInternetConnected(Wide(url), true, dial), row.result);
    EXPECT_EQ(dials, 1);
    // The error of the first pass is the one reported.
    EXPECT_EQ(CountOf(LogText(), Line(url, row.result, row.reason, ECONNREFUSED)), 1u) << LogText();
  }
}

// The token is cancelled before the scope installs it, so the check stops before any request and
// logs ECANCELED.
TEST_F(ConnectivityCheckTest, CancelledCheckFailsWithoutTouchingTheServer) {
  TestHttpServer http;
  ASSERT_TRUE(http.Start());
  platform::TransferCancellation token;
  token.Cancel();
  platform::ScopedTransferCancellation watch(token);
  const std::string url = http.Url("/x");
  EXPECT_FALSE(IsInternetConnected(Wide(url), false));
  EXPECT_EQ(http.RequestCount(), 0u);
  EXPECT_EQ(CountOf(LogText(), Line(url, false, 5, ECANCELED)), 1u) << LogText();
}

}  // namespace
}  // namespace MRTTAV::testing
