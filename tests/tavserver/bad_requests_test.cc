// Requests the server refuses: each gets a 4xx answer with its reason in the
// body, and the server goes on answering.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/tavserver/request_documents.h"
#include "tests/tavserver/tavserver_fixture.h"

namespace MRTTAV::testing {
namespace {

// Opens a connection to the server on loopback; -1 on failure.
int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a failed connection the socket is closed here, so callers get either a connected descriptor
  // or -1.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  timeval timeout{5, 0};  // a bound for a server that never answers
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

// Sends raw bytes on a fresh connection and reads one answer: its head and a
// body of its Content-Length. The answer as received (what came, on a failure).
std::string RawExchange(int port, const std::string& bytes) {
  int fd = Connect(port);
  std::string answer;
  if (fd < 0) return answer;
  // MSG_NOSIGNAL makes a send on a connection the server has already closed return an error
  // instead of raising SIGPIPE, which would end the test process. The send result is not checked;
  // whatever answer arrived is returned.
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  char buffer[4096];
  ssize_t n = 0;
  // Reads until the server closes, the receive timeout makes recv fail, or a whole answer is in.
  // The head is examined only once its blank line has arrived.
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
    answer.append(buffer, static_cast<size_t>(n));
    size_t head_end = answer.find("\r\n\r\n");
    if (head_end == std::string::npos) continue;
    size_t length_at = answer.find("Content-Length: ");
    // The header is found by its exact spelling and counts only if it lies inside the head;
    // without it the body is taken as empty. For example, a head ending at offset 40 with
    // Content-Length: 10 needs 40 + 4 + 10 = 54 bytes before the loop stops.
    size_t length = length_at < head_end ? std::stoul(answer.substr(length_at + 16)) : 0;
    if (answer.size() >= head_end + 4 + length) break;
  }
  close(fd);
  return answer;
}

// Sends raw bytes and hangs up at once.
void SendAndHangUp(int port, const std::string& bytes) {
  int fd = Connect(port);
  if (fd < 0) return;
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // Closing without reading leaves the server holding a request that was cut short.
  close(fd);
}

class BadRequestsTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // Every test of this fixture gets a running server, started after the base fixture's SetUp.
    StartServer();
  }
};

TEST_F(BadRequestsTest, BadPostsAreRefusedWithTheirReason) {
  // Has a valid manifest but no request part, for the case that lacks only the request.
  const std::string manifest_only =
      "<multipart><productmanifest version=\"1\"><licenseinfolist>"
      "<licenseinfo licenseid=\"1111\" sourceid=\"2222\" language=\"en\"/>"
      "</licenseinfolist></productmanifest></multipart>";
  const struct {
    const char* name;
    std::string body;
    std::string reason;
  } kCases[] = {
      {"not XML", "licenseid=1111", "the request is not well-formed XML: "},
      {"cut short", FullRequest().substr(0, 300), "the request is not well-formed XML: "},
      {"an empty body", "", "the request is not well-formed XML"},
      {"another root", "<request type=\"messages\"/>",
       "the request's root element is <request>, not <multipart>"},
      {"no product manifest", "<multipart>" + MessagesRequest(3) + "</multipart>",
       "the request has no productmanifest/licenseinfolist/licenseinfo"},
      {"no licenseinfo",
       "<multipart><productmanifest><licenseinfolist/></productmanifest>" + PolicyRequest() +
           "</multipart>",
       "the request has no productmanifest/licenseinfolist/licenseinfo"},
      {"no request part", manifest_only, "the request has no <request> element"},
      {"a messages version out of range", RequestDocument({}, MessagesRequest(4)),
       "the messages request has version \"4\"; 1, 2 or 3 expected"},
      {"a preload version that is no number",
       RequestDocument({}, "<request version=\"x\" type=\"preload_messages\" />\n"),
       "the preload_messages request has version \"x\"; 1, 2 or 3 expected"},
      {"an external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
       "<multipart>&e;</multipart>",
       "the request is not well-formed XML"},
  };
  // Each reason is checked as a prefix of the body, so the parser's own detail after the colon may
  // vary. The empty body and the document declaring an external entity are both expected to get
  // the not-well-formed reason.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    httplib::Result result = Post(row.body);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400);
    EXPECT_EQ(result->body.rfind(row.reason, 0), 0u) << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  }
}

TEST_F(BadRequestsTest, WrongMethodsAndPathsAreRefused) {
  httplib::Client client(BaseUrl());
  // Every request is sent while this table is built, before any check runs, and each row keeps its
  // result. A 404 carries no Allow header, so its expected value is the empty text httplib gives
  // for a missing header.
  const struct {
    const char* name;
    httplib::Result result;
    int status;
    std::string reason;
    std::string allow;
  } kCases[] = {
      {"GET of the servlet", client.Get("/servlet/MessageCenterServer"), 405,
       "method GET is not allowed on /servlet/MessageCenterServer\n", "POST"},
      {"PUT of the servlet", client.Put("/servlet/MessageCenterServer", "x", "text/xml"), 405,
       "method PUT is not allowed on /servlet/MessageCenterServer\n", "POST"},
      {"POST of content", client.Post("/content/m2.html", "x", "text/plain"), 405,
       "method POST is not allowed on /content/m2.html\n", "GET, HEAD"},
      {"DELETE of content", client.Delete("/content/m2.html"), 405,
       "method DELETE is not allowed on /content/m2.html\n", "GET, HEAD"},
      {"an unknown path", client.Get("/servlet/Other"), 404, "no such path: /servlet/Other\n", ""},
      {"a post to an unknown path", client.Post("/other", FullRequest(), "text/xml"), 404,
       "no such path: /other\n", ""},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(row.result);
    EXPECT_EQ(row.result->status, row.status);
    EXPECT_EQ(row.result->body, row.reason);
    EXPECT_EQ(row.result->get_header_value("Allow"), row.allow);
  }
}

TEST_F(BadRequestsTest, ABodyOverTheLimitIsRefusedUnread) {
  // One byte over kMaxRequestBody is refused with 413, and the expected message states the limit
  // as 16777216 bytes.
  std::string huge(tavserver::kMaxRequestBody + 1, 'x');
  httplib::Result result = Post(huge);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 413);
  EXPECT_EQ(result->body, "request body too large: more than 16777216 bytes\n");

  // A body at the limit is read (and refused for what it is).
  std::string at_limit(tavserver::kMaxRequestBody, ' ');
  // The boundary is exclusive: exactly kMaxRequestBody bytes pass the size check, so the answer is
  // 400 rather than 413.
  result = Post(at_limit);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 400);
}

TEST_F(BadRequestsTest, BrokenHttpGets400AndTheServerGoesOn) {
  // These bytes go over a raw socket. The answer must start with a 400 status line, and the body
  // after its blank line must be the fixed message.
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"no HTTP at all", "GARBAGE\r\n\r\n"},
      {"an unknown method", "BREW /servlet/MessageCenterServer HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a request line without a version", "GET /content/m2.html\r\n\r\n"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    std::string answer = RawExchange(server_->port(), row.bytes);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\n\r\nbad request: not a valid HTTP request\n"), std::string::npos)
        << answer;
  }
  // A client that hangs up in the middle of its body harms nothing either.
  SendAndHangUp(server_->port(),
                "POST /servlet/MessageCenterServer HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n"
              "\r\n<multipart>");
  // The hang-up above declared 1000 body bytes but sent only 11. A full request still getting 200
  // afterwards shows the server kept serving.
  httplib::Result result = Post(FullRequest());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
}

}  // namespace
}  // namespace MRTTAV::testing
