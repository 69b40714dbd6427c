#include "support/server_support.h"

#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

}  // namespace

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
