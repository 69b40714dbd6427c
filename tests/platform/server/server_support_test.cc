// Who is at the other end of a loopback connection, as a server that serves only
// its own user asks it.
#include "support/server_support.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace MRTTAV::platform {
namespace {

constexpr uint32_t kNobody = 65534;

// One end of a connection as a server library reports it: numeric address, port.
struct End {
  std::string address;
  int port = -1;
};

End EndOf(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return {text, ntohs(v4->sin_port)};
  }
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
  inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
  return {text, ntohs(v6->sin6_port)};
}

sockaddr_storage LoopbackAddress(int family, int port) {
  sockaddr_storage address{};
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    v4->sin_port = htons(static_cast<uint16_t>(port));
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
  }
  return address;
}

// A server socket on the loopback address of `family` and the connections it
// accepted, each told by its two ends.
class LoopbackPeerUidTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    listener_ = socket(GetParam(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address = LoopbackAddress(GetParam(), 0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      GTEST_SKIP() << "no loopback address of this family here";
    }
    ASSERT_EQ(listen(listener_, 4), 0);
    ASSERT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = EndOf(address).port;
  }
  void TearDown() override {
    if (accepted_ >= 0) close(accepted_);
    if (listener_ >= 0) close(listener_);
  }

  // Connects to the server as this process does.
  int Connect() const {
    const int fd = socket(GetParam(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_storage address = LoopbackAddress(GetParam(), port_);
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  // Accepts the next connection (waiting at most 10 s) and says who the server
  // library would say is at its ends; false when none came.
  bool Accept() {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 10000) != 1) return false;
    accepted_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t local_length = sizeof local;
    socklen_t peer_length = sizeof peer;
    if (accepted_ < 0 ||
        getsockname(accepted_, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
        getpeername(accepted_, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
      return false;
    }
    local_ = EndOf(local);
    peer_ = EndOf(peer);
    return true;
  }

  // What both sources say, when they agree.
  std::optional<uint32_t> PeerUid() const {
    const std::optional<uint32_t> asked =
        LoopbackPeerUid(local_.address, local_.port, peer_.address, peer_.port);
    const std::optional<uint32_t> read =
        LoopbackPeerUidFromTables(local_.address, local_.port, peer_.address, peer_.port);
    EXPECT_EQ(asked, read) << "the diagnostics and the tables disagree";
    return asked;
  }

  int listener_ = -1;
  int port_ = -1;
  int accepted_ = -1;
  End local_;
  End peer_;
};

TEST_P(LoopbackPeerUidTest, NamesThisUserForItsOwnConnectionWhileItIsOpen) {
  const int client = Connect();
  ASSERT_TRUE(Accept());
  EXPECT_EQ(PeerUid(), EffectiveUserId());
  EXPECT_EQ(EffectiveUserId(), geteuid());
  EXPECT_EQ(LoopbackPeerUid(local_.address, local_.port, peer_.address, peer_.port + 1),
            std::nullopt)
      << "no connection has these ends";
  EXPECT_EQ(LoopbackPeerUid("localhost", local_.port, peer_.address, peer_.port), std::nullopt)
      << "no numeric address";
  close(client);
  EXPECT_EQ(PeerUid(), std::nullopt) << "a closed socket belongs to nobody";
}

TEST_P(LoopbackPeerUidTest, NamesAnotherUserForTheirConnection) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can connect as another user";
  const sockaddr_storage address = LoopbackAddress(GetParam(), port_);
  const int family = GetParam();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls between fork and _exit.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    const int fd = socket(family, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      _exit(3);
    }
    char byte;
    (void)!read(fd, &byte, 1);  // holds the connection until the server closes it
    _exit(0);
  }
  const bool accepted = Accept();
  if (accepted) {
    EXPECT_EQ(PeerUid(), kNobody);
  }
  if (accepted_ >= 0) close(accepted_);
  accepted_ = -1;
  if (!accepted) kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(accepted) << "the other user's connection came";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

INSTANTIATE_TEST_SUITE_P(Families, LoopbackPeerUidTest, ::testing::Values(AF_INET, AF_INET6),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == AF_INET ? "Ipv4" : "Ipv6";
                         });

}  // namespace
}  // namespace MRTTAV::platform
