// The HTTP server whose requests are read whole before a worker serves them:
// deadlines for a request's head and body, kept and pipelined connections,
// bodies that come in pieces, and workers that slow or idle clients never hold.
#include "support/gated_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/slow_clients.h"

namespace MRTTAV::platform {
namespace {

using namespace std::chrono_literals;

constexpr size_t kMaxBody = 1000;

// A client connection that sends raw bytes and reads what comes back, each wait
// bounded.
class RawClient {
 public:
  explicit RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(fd_); }

  bool connected() const { return connected_; }
  void Send(const std::string& bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Waits up to `time` for bytes; false when none came (or the connection ended).
  bool Readable(std::chrono::milliseconds time) {
    pollfd ready{fd_, POLLIN, 0};
    return poll(&ready, 1, static_cast<int>(time.count())) > 0;
  }
  // Reads until `received_` holds `text`, the connection ends or 10 s pass.
  bool ReadUntil(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (received_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !Readable(100ms)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        continue;
      }
      char buffer[4096];
      const ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
      if (count <= 0) return false;
      received_.append(buffer, static_cast<size_t>(count));
    }
    return true;
  }
  // Reads until the server ends the connection (at most 10 s); true when it did.
  bool ReadToEnd() { return !ReadUntil(std::string(1, '\0')) && ended(); }
  bool ended() {
    char byte = 0;
    return recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }
  // The received text up to and including `text`, taken off what was received.
  std::string Take(const std::string& text) {
    const size_t at = received_.find(text);
    if (at == std::string::npos) return std::string();
    std::string taken = received_.substr(0, at + text.size());
    received_.erase(0, at + text.size());
    return taken;
  }
  const std::string& received() const { return received_; }

 private:
  const int fd_;
  bool connected_ = false;
  std::string received_;
};

class GatedHttpServerTest : public ::testing::Test {
 protected:
  void Start(std::chrono::milliseconds head, std::chrono::milliseconds body, size_t workers = 1,
             size_t max_waiting_bytes = 1 << 20) {
    server_ = std::make_unique<GatedHttpServer>();
    server_->set_request_deadlines(head, body).set_max_workers(workers);
    server_->set_max_waiting_bytes(max_waiting_bytes);
    server_->set_payload_max_length(kMaxBody);
    server_->set_keep_alive_timeout(1);
    server_->Get("/hello", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("hello", "text/plain");
    });
    server_->Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content("[" + request.body + "]", "text/plain");
    });
    std::string error;
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, &error)) << error;
  }

  std::unique_ptr<GatedHttpServer> server_;
};

TEST_F(GatedHttpServerTest, AnswersTheRequestsOfAKeptConnectionInTurn) {
  Start(5s, 5s);
  RawClient client(server_->port());
  ASSERT_TRUE(client.connected());
  // Two requests in one write, the second's body cut short; a GET with a body
  // the handler never reads, whose body is no request of its own.
  client.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\nPOST /echo HTTP/1.1\r\nHost: x\r\n"
              "Content-Length: 5\r\n\r\nab");
  ASSERT_TRUE(client.ReadUntil("hello"));
  EXPECT_EQ(client.Take("hello").rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  client.Send("cde");
  ASSERT_TRUE(client.ReadUntil("]"));
  EXPECT_NE(client.Take("]").find("\r\n\r\n[abcde]"), std::string::npos);
  client.Send("GET /hello HTTP/1.1\r\nHost: x\r\nContent-Length: 23\r\n\r\nGET /nothing HTTP/1.1\r\n"
              "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(client.ReadUntil("hello"));
  client.Take("hello");
  ASSERT_TRUE(client.ReadUntil("hello"));
  EXPECT_EQ(client.Take("hello").rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(client.received(), "");
}

TEST_F(GatedHttpServerTest, ARequestThatMissesItsDeadlineIsAnswered408AndClosed) {
  Start(300ms, 300ms);
  const struct {
    const char* name;
    std::string start;
    std::string reason;
  } kCases[] = {
      {"a head that trickles", "GET /hello HTTP/1.1\r\nX-Slow: ",
       "request head not received within 1 s\n"},
      {"a body that trickles", "POST /echo HTTP/1.1\r\nContent-Length: 900\r\n\r\nab",
       "request body not received within 1 s\n"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    RawClient client(server_->port());
    ASSERT_TRUE(client.connected());
    client.Send(row.start);
    // Never silent for long, always short of the end; at most 10 s.
    for (int i = 0; i < 200 && !client.Readable(50ms); ++i) client.Send("a");
    ASSERT_TRUE(client.ReadToEnd());
    EXPECT_EQ(client.received().rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u)
        << client.received();
    EXPECT_NE(client.received().find("\r\n\r\n" + row.reason), std::string::npos);
  }
  // One that sends nothing is closed after the keep-alive time, without an answer.
  RawClient silent(server_->port());
  ASSERT_TRUE(silent.ReadToEnd());
  EXPECT_EQ(silent.received(), "");
}

TEST_F(GatedHttpServerTest, SlowAndIdleClientsHoldNoWorker) {
  Start(10s, 10s, 1);
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 20; ++i) idle.push_back(std::make_unique<RawClient>(server_->port()));
  testing::SlowClients heads(server_->port(), 20, "GET /hello HTTP/1.1\r\nX-Slow: ", 1s);
  testing::SlowClients bodies(server_->port(), 20,
                              "POST /echo HTTP/1.1\r\nContent-Length: 900\r\n\r\n", 1s);
  httplib::Client client("127.0.0.1", server_->port());
  client.set_read_timeout(8, 0);
  for (int i = 0; i < 3; ++i) {
    httplib::Result answer = client.Get("/hello");
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->body, "hello");
  }
  EXPECT_EQ(heads.StillWaiting() + bodies.StillWaiting(), 40u);
}

TEST_F(GatedHttpServerTest, BodiesThatComeInPiecesOrAfterAContinue) {
  Start(5s, 5s);
  RawClient expecting(server_->port());
  expecting.Send("POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
  ASSERT_TRUE(expecting.ReadUntil("\r\n\r\n"));
  EXPECT_EQ(expecting.Take("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  expecting.Send("hello");
  ASSERT_TRUE(expecting.ReadUntil("]"));
  const std::string answer = expecting.Take("]");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("\r\n\r\n[hello]"), std::string::npos);

  RawClient chunks(server_->port());
  chunks.Send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab");
  chunks.Send("c\r\n2\r\nde\r\n0\r\n\r\n");
  ASSERT_TRUE(chunks.ReadUntil("]"));
  EXPECT_NE(chunks.received().find("\r\n\r\n[abcde]"), std::string::npos);

  RawClient too_many(server_->port());
  too_many.Send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n7d0\r\n");
  ASSERT_TRUE(too_many.ReadToEnd());
  EXPECT_EQ(too_many.received().rfind("HTTP/1.1 413 ", 0), 0u) << too_many.received();
}

TEST_F(GatedHttpServerTest, ABodyOverTheLimitIsRefusedAndTheClientReadsTheAnswer) {
  Start(5s, 5s);
  httplib::Client client("127.0.0.1", server_->port());
  // The client sends all of it before it reads; the server refuses it unread.
  httplib::Result answer = client.Post("/echo", std::string(200 * 1000, 'x'), "text/plain");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 413);
  answer = client.Post("/echo", "ok", "text/plain");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->body, "[ok]");
}

// Bodies that many clients send at once are held only up to a total: the one
// that would pass it is answered 503 and the others are still served.
TEST_F(GatedHttpServerTest, RequestsWaitingOverAllConnectionsAreBoundedInBytes) {
  Start(5s, 5s, 2, 1500);
  const std::string head = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 900\r\n\r\n";
  RawClient first(server_->port());
  first.Send(head + std::string(800, 'a'));
  // Once a request on another connection is answered, the gate has read what
  // the first client sent before it.
  RawClient probe(server_->port());
  probe.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(probe.ReadUntil("hello"));
  RawClient second(server_->port());
  second.Send(head + std::string(800, 'b'));
  ASSERT_TRUE(second.ReadToEnd());
  EXPECT_EQ(second.received().rfind("HTTP/1.1 503 ", 0), 0u) << second.received();
  first.Send(std::string(100, 'a'));
  ASSERT_TRUE(first.ReadUntil("]"));
  EXPECT_NE(first.received().find("[" + std::string(900, 'a') + "]"), std::string::npos);
  // What the first held is free again once its request went to a worker.
  RawClient third(server_->port());
  third.Send(head + std::string(800, 'c'));
  third.Send(std::string(100, 'c'));
  ASSERT_TRUE(third.ReadUntil("]"));
  EXPECT_EQ(third.received().rfind("HTTP/1.1 200 ", 0), 0u) << third.received();
}

TEST_F(GatedHttpServerTest, StopEndsEveryConnection) {
  Start(10s, 10s);
  RawClient kept(server_->port());
  kept.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(kept.ReadUntil("hello"));
  RawClient halfway(server_->port());
  halfway.Send("GET /hello HTTP/1.1\r\n");
  server_->Stop();
  EXPECT_TRUE(kept.ReadToEnd());
  EXPECT_TRUE(halfway.ReadToEnd());
  EXPECT_EQ(halfway.received(), "");
}

}  // namespace
}  // namespace MRTTAV::platform
