#include "support/server_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace MRTTAV::platform {
namespace {

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// The local port of a connected TCP socket; -1 for anything else.
int AcceptedLocalPort(int fd) {
  sockaddr_storage local{};
  sockaddr_storage peer{};
  socklen_t local_length = sizeof local;
  socklen_t peer_length = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0) return -1;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) return -1;
  if (local.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  if (local.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
  }
  return -1;
}

// An address as 16 bytes, an IPv4 one mapped into IPv6 (::ffff:a.b.c.d), so that
// the two tables compare alike.
using Address16 = std::array<unsigned char, 16>;

Address16 MappedIpv4(const unsigned char (&bytes)[4]) {
  Address16 address{};
  address[10] = 0xff;
  address[11] = 0xff;
  std::memcpy(address.data() + 12, bytes, 4);
  return address;
}

std::optional<Address16> ParseNumericAddress(const std::string& text) {
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    unsigned char bytes[4];
    std::memcpy(bytes, &v4.s_addr, 4);
    return MappedIpv4(bytes);
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    Address16 address;
    std::memcpy(address.data(), v6.s6_addr, 16);
    return address;
  }
  return std::nullopt;
}

struct Endpoint {
  Address16 address;
  int port;
  bool operator==(const Endpoint&) const = default;
};

// "0100007F:1F90" of the socket tables: the address as the kernel holds it, each
// 32-bit word printed as a number of this machine's byte order, and the port.
std::optional<Endpoint> ParseTableEndpoint(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon != 8 && colon != 32) return std::nullopt;
  Endpoint endpoint{};
  unsigned char raw[16];
  for (size_t word = 0; word < colon / 8; ++word) {
    uint32_t value = 0;
    if (std::sscanf(text.substr(word * 8, 8).c_str(), "%8x", &value) != 1) return std::nullopt;
    std::memcpy(raw + word * 4, &value, 4);
  }
  if (colon == 8) {
    unsigned char v4[4];
    std::memcpy(v4, raw, 4);
    endpoint.address = MappedIpv4(v4);
  } else {
    std::memcpy(endpoint.address.data(), raw, 16);
  }
  unsigned port = 0;
  if (std::sscanf(text.c_str() + colon + 1, "%4x", &port) != 1) return std::nullopt;
  endpoint.port = static_cast<int>(port);
  return endpoint;
}

// The owner of the live socket of `table` whose own end is `own` and whose
// remote end is `remote`.
std::optional<uint32_t> FindSocketOwner(const char* table, const Endpoint& own,
                                        const Endpoint& remote) {
  std::ifstream lines(table);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
    std::istringstream fields(line);
    std::string slot, local, rem, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> rem >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    const std::optional<Endpoint> local_end = ParseTableEndpoint(local);
    const std::optional<Endpoint> remote_end = ParseTableEndpoint(rem);
    if (!local_end || !remote_end || !(*local_end == own) || !(*remote_end == remote)) continue;
    // A socket that its owner closed and the kernel still finishes (an orphan,
    // TIME_WAIT) shows inode 0 and root as its owner, whoever made it.
    if (inode == "0") return std::nullopt;
    char* end = nullptr;
    const unsigned long owner = std::strtoul(uid.c_str(), &end, 10);
    if (end == uid.c_str() || *end != '\0') return std::nullopt;
    return static_cast<uint32_t>(owner);
  }
  return std::nullopt;
}

bool IsMappedIpv4(const Address16& address) {
  static constexpr unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(address.data(), kPrefix, sizeof kPrefix) == 0;
}

// What the kernel's socket diagnostics (NETLINK_SOCK_DIAG) say of the TCP socket
// of `family` with exactly these ends: found (its owner, or nothing for one that
// belongs to nobody any more), or not asked (the diagnostics could not be had).
struct DiagnosticsAnswer {
  bool answered = false;
  std::optional<uint32_t> owner;
};

DiagnosticsAnswer AskSocketDiagnostics(int family, const Endpoint& own, const Endpoint& remote) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = static_cast<uint8_t>(family);
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  inet_diag_sockid& id = message.request.id;
  id.idiag_sport = htons(static_cast<uint16_t>(own.port));
  id.idiag_dport = htons(static_cast<uint16_t>(remote.port));
  if (family == AF_INET) {
    std::memcpy(id.idiag_src, own.address.data() + 12, 4);
    std::memcpy(id.idiag_dst, remote.address.data() + 12, 4);
  } else {
    std::memcpy(id.idiag_src, own.address.data(), 16);
    std::memcpy(id.idiag_dst, remote.address.data(), 16);
  }
  id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  DiagnosticsAnswer answer;
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return answer;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  alignas(nlmsghdr) char reply[8192];
  ssize_t got = -1;
  if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) == static_cast<ssize_t>(sizeof message)) {
    do {
      got = recv(fd, reply, sizeof reply, 0);
    } while (got < 0 && errno == EINTR);
  }
  close(fd);
  const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
  if (got < static_cast<ssize_t>(sizeof(nlmsghdr)) || !NLMSG_OK(header, got)) return answer;
  if (header->nlmsg_type == NLMSG_ERROR &&
      header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
    // No socket with these ends: answered, nobody's. Any other error: not asked.
    const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
    answer.answered = error->error == -ENOENT;
    return answer;
  }
  if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return answer;
  }
  answer.answered = true;
  const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  // The lookup falls back to a listening socket on the port asked for; and a
  // socket that its owner closed (an orphan, TIME_WAIT) shows inode 0 and root
  // as its owner, whoever made it.
  if (found->idiag_state == TCP_LISTEN || found->idiag_inode == 0 ||
      found->id.idiag_sport != id.idiag_sport || found->id.idiag_dport != id.idiag_dport) {
    return answer;
  }
  answer.owner = found->idiag_uid;
  return answer;
}

}  // namespace

std::optional<uint32_t> LoopbackPeerUid(const std::string& local_address, int local_port,
                                        const std::string& peer_address, int peer_port) {
  const std::optional<Address16> local = ParseNumericAddress(local_address);
  const std::optional<Address16> peer = ParseNumericAddress(peer_address);
  if (!local || !peer || local_port <= 0 || peer_port <= 0) return std::nullopt;
  // The client's socket: its own end is the peer, its remote end is us. An IPv4
  // client of a server listening on IPv6 has an IPv4 socket, and the other way
  // round, so both families are asked when the addresses allow.
  const Endpoint own{*peer, peer_port};
  const Endpoint remote{*local, local_port};
  std::vector<int> families;
  if (IsMappedIpv4(own.address) && IsMappedIpv4(remote.address)) families.push_back(AF_INET);
  families.push_back(AF_INET6);
  // The diagnostics find the one socket at once; the tables are read whole.
  bool answered = true;
  for (int family : families) {
    const DiagnosticsAnswer asked = AskSocketDiagnostics(family, own, remote);
    if (asked.owner) return asked.owner;
    answered = answered && asked.answered;
  }
  if (answered) return std::nullopt;
  return LoopbackPeerUidFromTables(local_address, local_port, peer_address, peer_port);
}

std::optional<uint32_t> LoopbackPeerUidFromTables(const std::string& local_address,
                                                  int local_port,
                                                  const std::string& peer_address,
                                                  int peer_port) {
  const std::optional<Address16> local = ParseNumericAddress(local_address);
  const std::optional<Address16> peer = ParseNumericAddress(peer_address);
  if (!local || !peer || local_port <= 0 || peer_port <= 0) return std::nullopt;
  const Endpoint own{*peer, peer_port};
  const Endpoint remote{*local, local_port};
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    if (std::optional<uint32_t> owner = FindSocketOwner(table, own, remote)) return owner;
  }
  return std::nullopt;
}

uint32_t EffectiveUserId() { return geteuid(); }

bool SetListenerSocketOptions(int socket) {
  int on = 1;
  return setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool BlockStopSignals() {
  sigset_t set = StopSignalSet();
  return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

int WaitForStopSignal() {
  sigset_t set = StopSignalSet();
  int signal_number = 0;
  while (true) {
    int error = sigwait(&set, &signal_number);
    if (error == 0) return signal_number;
    if (error != EINTR) return -1;
  }
}

bool BlockReloadSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

int WaitForStopOrReloadSignal() {
  sigset_t set = StopSignalSet();
  sigaddset(&set, SIGHUP);
  int signal_number = 0;
  while (true) {
    int error = sigwait(&set, &signal_number);
    if (error == 0) return signal_number;
    if (error != EINTR) return -1;
  }
}

bool IsReloadSignal(int signal_number) { return signal_number == SIGHUP; }

void RequestStop() { kill(getpid(), SIGTERM); }

void ShutDownAcceptedConnections(int port) {
  // The process's descriptors are the only record of what a server library
  // accepted; a listening socket has no peer and is skipped.
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return;
  while (dirent* entry = readdir(fds)) {
    int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == dirfd(fds)) continue;
    if (AcceptedLocalPort(fd) == port) shutdown(fd, SHUT_RDWR);
  }
  closedir(fds);
}

}  // namespace MRTTAV::platform
