// Clients that send their requests slowly hold only their own connection: a plain
// GET is still answered while sixteen of them trickle request bodies, and while
// three hundred trickle their heads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/slow_clients.h"
#include "tests/tavserver/tavserver_fixture.h"

namespace MRTTAV::testing {
namespace {

// A connection to the server that has sent the head of a post and trickles its body.
int OpenTrickle(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  const std::string head =
      "POST /servlet/MessageCenterServer HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: text/xml\r\nContent-Length: 100000\r\n\r\n<";
  if (send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

class SlowClientsTest : public ServerTest {};

TEST_F(SlowClientsTest, SixteenTricklingClientsDoNotBlockAPlainGet) {
  StartServer();
  std::vector<int> tricklers;
  for (int i = 0; i < 16; ++i) {
    const int fd = OpenTrickle(server_->port());
    ASSERT_GE(fd, 0);
    tricklers.push_back(fd);
  }
  // Each keeps sending a byte now and then, never enough to finish.
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (int fd : tricklers) send(fd, "a", 1, MSG_NOSIGNAL);
      for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  httplib::Client client("127.0.0.1", server_->port());
  client.set_read_timeout(10, 0);
  httplib::Result answer = client.Get("/");
  done = true;
  trickle.join();
  for (int fd : tricklers) close(fd);
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  EXPECT_NE(answer->body.find("tavserver"), std::string::npos);
}

TEST_F(SlowClientsTest, ThreeHundredClientsTricklingTheirHeadsDoNotHoldUpAGet) {
  StartServer();
  // More than the server ever had threads; each sends a header byte every 2 s,
  // within any silence a read allows, and never ends its head.
  SlowClients slow(server_->port(), 300,
                   "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", std::chrono::seconds(2));
  ASSERT_EQ(slow.opened(), 300u);
  httplib::Client client("127.0.0.1", server_->port());
  // Far beyond what a GET takes, and beyond the time a head may take: a server
  // that serves the slow clients first answers only after their deadline, if at all.
  client.set_read_timeout(20, 0);
  httplib::Result answer = client.Get("/");
  ASSERT_TRUE(answer) << httplib::to_string(answer.error());
  EXPECT_EQ(answer->status, 200);
  // Answered beside them, not after them: they are all still waiting.
  EXPECT_EQ(slow.StillWaiting(), 300u);
}

}  // namespace
}  // namespace MRTTAV::testing
