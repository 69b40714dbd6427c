/*
 * Reads HTTP connections on one epoll thread and hands each request to a worker only when
 * MeasureRequest finds it whole, or finds that it must be passed on as it is. A Connection belongs
 * to the gate's thread except while its phase is kBusy. Then a WorkerPool thread runs the handler
 * on it, pushes it onto `returned_` under the mutex and wakes the loop through an eventfd; the
 * loop then reuses it, lingers on it or closes it. Deadlines kept in an ordered set give the 408
 * answers and the idle closes, and a byte budget over all connections gives 503. The order is
 * Listen (the Loop's Start), then Serve, which starts the thread, then Stop, which wakes and joins
 * the thread before it shuts down the pool and closes the descriptors.
 */
#include "support/request_gate.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/request_extent.h"
#include "support/server_support.h"
#include "support/worker_pool.h"
#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Size of the one receive buffer; Reuse also uses it as the size above which a connection's buffer
// is shrunk.
constexpr size_t kReadChunk = 64 * 1024;
// Reads of one connection per wake-up, so that one fast sender does not hold up
// the others that wait on the same thread.
constexpr int kReadsPerEvent = 4;
// After an answer that ends a connection, what the client still sends is read
// and dropped for this long, so that it gets to read the answer (closing with
// unread bytes would reset the connection under it).
constexpr auto kLingerTime = std::chrono::seconds(2);
// Accepting pauses this long when the system has no descriptor to give.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// Descriptors left to the handlers (files they read, logs) when connections
// take the rest.
constexpr rlim_t kReservedDescriptors = 64;
constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

// Uses the GNU strerror_r, which returns the message pointer, and that pointer may not be
// `buffer`.
std::string SystemMessage(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

// Leaves `ip` and `port` as they were when the address cannot be turned into text.
void NumericAddress(const sockaddr_storage& address, std::string* ip, int* port) {
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host,
                  service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return;
  }
  *ip = host;
  *port = std::atoi(service);
}

// Rounds up, so 1500 ms reads as 2 s in a 408 message.
long Seconds(std::chrono::milliseconds time) {
  return static_cast<long>((time.count() + 999) / 1000);
}

// Where a connection is: waiting for a request (silent, or part of it there),
// being served by a worker, or being drained before it closes.
enum class Phase { kIdle, kHead, kBody, kBusy, kDraining };

// A GatedRequest over one accepted socket. Reads come from the bytes the gate already received,
// and writes go straight to the socket.
class Connection final : public GatedRequest {
 public:
  Connection(int fd, std::chrono::milliseconds write_time) : fd_(fd), write_time_(write_time) {}
  ~Connection() override { close(fd_); }

  // Serves only up to `extent.end`, so pipelined bytes of the next request never reach this
  // request's handler.
  size_t Read(char* buffer, size_t size) override {
    const size_t count = std::min(size, extent.end - read_at);
    std::memcpy(buffer, bytes.data() + read_at, count);
    read_at += count;
    return count;
  }
  bool HasUnread() const override { return read_at < extent.end; }
  ssize_t Write(const char* data, size_t size) override;
  bool last() const override { return last_request; }
  int socket() const override { return fd_; }
  void RemoteAddress(std::string* ip, int* port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      NumericAddress(address, ip, port);
    }
  }
  void LocalAddress(std::string* ip, int* port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      NumericAddress(address, ip, port);
    }
  }

  // Touched by the gate's thread, and by one worker while the phase is kBusy;
  // the hand-overs between them go through a lock.
  std::string bytes;  // received since the current request began
  RequestExtent extent;
  size_t read_at = 0;
  // Requests dispatched on this connection, compared with max_requests_per_connection.
  size_t served = 0;
  size_t counted = 0;  // of `bytes`, what the gate counts as waiting
  bool last_request = false;
  bool keep = false;  // the worker's verdict
  bool continue_sent = false;
  // Mirrors whether the socket is registered with epoll, so that Watch never adds or removes it
  // twice.
  bool watched = false;
  Phase phase = Phase::kIdle;
  // Mirrors this connection's one entry in `deadlines_`; max means none.
  Clock::time_point deadline = Clock::time_point::max();

 private:
  const int fd_;
  const std::chrono::milliseconds write_time_;
};

// The socket is non-blocking. When its send buffer is full, Write waits up to `write_time_` for
// room each time and then retries. A timeout or any other error gives -1, and the full size is
// returned only once every byte went out.
ssize_t Connection::Write(const char* data, size_t size) {
  size_t written = 0;
  while (written < size) {
    const ssize_t sent = send(fd_, data + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      written += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd_, POLLOUT, 0};
      const int count = poll(&ready, 1, static_cast<int>(write_time_.count()));
      if (count > 0 || (count < 0 && errno == EINTR)) continue;
    }
    return -1;
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

// State used only by the gate's thread, plus the hand-back list and stop flag that workers and
// Stop reach under `mutex_`.
class RequestGate::Loop {
 public:
  Loop(RequestGateOptions options, GatedRequestHandler handler)
      : options_(std::move(options)), handler_(std::move(handler)), pool_(options_.max_workers) {}
  ~Loop() { Stop(); }

  bool Start(std::string* error);
  void Serve() {
    // Starts the thread only after a successful Start and only once.
    if (epoll_ >= 0 && !thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  int port() const { return port_; }
  int listening_socket() const { return listening_socket_; }
  void Stop() EXCLUDES(mutex_);

 private:
  bool Listen(std::string* error);
  void Run() EXCLUDES(mutex_);
  void BeginStop();
  void Accept();
  void PauseAccepting(Clock::time_point until);
  void ResumeAccepting();
  void Receive(Connection* connection);
  void Drain(Connection* connection);
  void Progress(Connection* connection);
  void Dispatch(Connection* connection);
  void Work(Connection* connection) EXCLUDES(mutex_);
  void TakeReturned() EXCLUDES(mutex_);
  void Reuse(Connection* connection);
  void Refuse(Connection* connection, int status, const std::string& reason);
  void Linger(Connection* connection);
  void Close(Connection* connection);
  void Expire(Connection* connection);
  void SetDeadline(Connection* connection, Clock::time_point deadline);
  void Watch(Connection* connection, bool on);
  int WaitMilliseconds(Clock::time_point now) const;
  void Wake();
  // Counts what a connection holds of a request not yet whole; Unaccount when
  // it goes to a worker or away.
  void Account(Connection* connection);
  void Unaccount(Connection* connection);

  const RequestGateOptions options_;
  const GatedRequestHandler handler_;
  int listener_ = -1;
  int epoll_ = -1;
  int wake_ = -1;
  int port_ = -1;
  int listening_socket_ = -1;  // listener_ for other threads: the gate's thread closes it at stop

  // The gate's thread alone touches these.
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
  // Ordered by time, then by pointer, so begin() is the next to expire; each connection has at
  // most one entry.
  std::set<std::pair<Clock::time_point, Connection*>> deadlines_;
  // Connections held by workers; Run keeps going until every one of them has come back.
  size_t busy_ = 0;
  size_t waiting_bytes_ = 0;  // over all connections, see Account
  size_t max_connections_ = 0;
  bool accepting_ = true;
  Clock::time_point accept_again_ = Clock::time_point::max();
  bool stopped_ = false;
  std::vector<char> scratch_ = std::vector<char>(kReadChunk);

  WorkerPool pool_;
  std::thread thread_;
  Mutex mutex_;
  std::vector<Connection*> returned_ GUARDED_BY(mutex_);  // served, back from the workers
  bool stopping_ GUARDED_BY(mutex_) = false;
};

// Tries each resolved address until one binds and listens; `error` keeps the reason of the last
// one that failed.
bool RequestGate::Loop::Listen(std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* addresses = nullptr;
  const std::string service = std::to_string(options_.port);
  if (int failure = getaddrinfo(options_.host.c_str(), service.c_str(), &hints, &addresses);
      failure != 0) {
    *error = gai_strerror(failure);
    return false;
  }
  *error = "no address to listen on";
  for (addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address->ai_protocol);
    if (fd < 0) {
      *error = SystemMessage(errno);
      continue;
    }
    if (address->ai_family == AF_INET6) {
      // Zero turns IPV6_V6ONLY off.
      int both = 0;  // "::" takes IPv4 clients too
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &both, sizeof both);
    }
    if (SetListenerSocketOptions(fd) && bind(fd, address->ai_addr, address->ai_addrlen) == 0 &&
        listen(fd, SOMAXCONN) == 0) {
      listener_ = fd;
      break;
    }
    *error = SystemMessage(errno);
    close(fd);
  }
  freeaddrinfo(addresses);
  if (listener_ < 0) return false;
  listening_socket_ = listener_;
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  // Reads back the bound port, which is the one the system chose when port 0 was asked.
  getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
  std::string ip;
  NumericAddress(bound, &ip, &port_);
  error->clear();
  return true;
}

bool RequestGate::Loop::Start(std::string* error) {
  if (!Listen(error)) return false;
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_ < 0 || wake_ < 0) {
    *error = SystemMessage(errno);
    return false;
  }
  for (int fd : {listener_, wake_}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    // `data.fd` is how Run tells the listener, the wake descriptor and the connections apart.
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  // Caps connections so the handlers keep descriptors of their own: a limit of 1024 gives 960, and
  // a limit of 100 gives 50.
  max_connections_ = files.rlim_cur > 2 * kReservedDescriptors
                         ? static_cast<size_t>(files.rlim_cur - kReservedDescriptors)
                         : static_cast<size_t>(files.rlim_cur / 2);
  return true;
}

// The flag is set under the lock before the wake, so the thread sees it on its next pass. Joining
// waits until every connection has come back from its worker, and only then is the pool shut down.
void RequestGate::Loop::Stop() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  if (thread_.joinable()) {
    Wake();
    thread_.join();
  }
  pool_.Shutdown();
  listening_socket_ = -1;
  for (int* fd : {&listener_, &epoll_, &wake_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

// An eventfd counter: several wakes before the loop reads it are taken in a single read.
void RequestGate::Loop::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(wake_, &one, sizeof one);
}

void RequestGate::Loop::Run() {
  std::vector<epoll_event> events(256);
  // Ends only when stopping is asked and no worker holds a connection, because clearing
  // `connections_` destroys each Connection and closes its socket.
  while (!stopped_ || busy_ > 0) {
    const int count = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                                 WaitMilliseconds(Clock::now()));
    if (count < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      const int fd = events[static_cast<size_t>(i)].data.fd;
      if (fd == wake_) {
        uint64_t ignored = 0;
        [[maybe_unused]] ssize_t read_count = read(wake_, &ignored, sizeof ignored);
        TakeReturned();
      } else if (fd == listener_) {
        Accept();
      } else if (auto found = connections_.find(fd); found != connections_.end()) {
        Connection* connection = found->second.get();
        if (connection->phase == Phase::kDraining) {
          Drain(connection);
        } else if (connection->phase != Phase::kBusy) {
          Receive(connection);
        }
      }
    }
    const Clock::time_point now = Clock::now();
    // Each Expire moves the connection's deadline later or removes it, so this loop ends.
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
      Expire(deadlines_.begin()->second);
    }
    if (!accepting_ && now >= accept_again_) ResumeAccepting();
    if (!stopped_) {
      MutexLock lock(mutex_);
      stopped_ = stopping_;
    }
    // BeginStop runs once, since it sets `listener_` to -1.
    if (stopped_ && listener_ >= 0) BeginStop();
  }
  // Only when waiting failed: the connections being served are still their
  // workers' until they come back.
  stopped_ = true;
  while (busy_ > 0) {
    pollfd ready{wake_, POLLIN, 0};
    poll(&ready, 1, 100);
    uint64_t ignored = 0;
    [[maybe_unused]] ssize_t read_count = read(wake_, &ignored, sizeof ignored);
    TakeReturned();
  }
  connections_.clear();
}

// Stops accepting, then closes every connection that no worker holds. They are gathered first
// because Close erases from the map being walked.
void RequestGate::Loop::BeginStop() {
  epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_, nullptr);
  close(listener_);
  listener_ = -1;
  std::vector<Connection*> waiting;
  for (auto& [fd, connection] : connections_) {
    // A connection being served is shut down, not closed: its worker still
    // writes to the descriptor, and fails at once.
    if (connection->phase == Phase::kBusy) {
      shutdown(fd, SHUT_RDWR);
    } else {
      waiting.push_back(connection.get());
    }
  }
  for (Connection* connection : waiting) Close(connection);
}

void RequestGate::Loop::Accept() {
  // Takes pending connections until none is left or the cap is reached.
  while (connections_.size() < max_connections_) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // When descriptors or memory run out, accepting pauses for kAcceptPause. Other errors just
        // end this round until epoll reports the listener again.
        PauseAccepting(Clock::now() + kAcceptPause);
      }
      return;
    }
    // An answer goes out in more than one write (head, body); with Nagle's
    // algorithm the second waits for the client's delayed acknowledgement.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto connection = std::make_unique<Connection>(fd, options_.write_time);
    Connection* added = connection.get();
    connections_.emplace(fd, std::move(connection));
    SetDeadline(added, Clock::now() + options_.idle_time);
    Watch(added, true);
  }
  // Reached only at the cap; Close resumes accepting when a connection goes.
  PauseAccepting(Clock::time_point::max());  // until a connection closes
}

// Keeps the listener registered but with no events, so a backlog that cannot be taken does not
// wake the loop over and over.
void RequestGate::Loop::PauseAccepting(Clock::time_point until) {
  if (accepting_) {
    epoll_event event{};
    event.data.fd = listener_;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &event);
  }
  accepting_ = false;
  accept_again_ = until;
}

void RequestGate::Loop::ResumeAccepting() {
  if (accepting_ || listener_ < 0) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener_;
  epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &event);
  accepting_ = true;
  accept_again_ = Clock::time_point::max();
}

// Reads up to kReadsPerEvent times, measuring and counting after each read. It stops reading once
// the request is whole or has a final state, or refuses with 503 when the budget over all
// connections is passed.
void RequestGate::Loop::Receive(Connection* connection) {
  for (int i = 0; i < kReadsPerEvent; ++i) {
    // Into a buffer of the thread's, so that a connection keeps only what it got.
    const ssize_t count = recv(connection->socket(), scratch_.data(), scratch_.size(), 0);
    if (count > 0) connection->bytes.append(scratch_.data(), static_cast<size_t>(count));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // A count of 0 is the client's end of stream.
    if (count <= 0) {
      // The client hung up (or the connection failed) before its request was whole.
      Close(connection);
      return;
    }
    if (connection->phase == Phase::kIdle) {
      connection->phase = Phase::kHead;
      SetDeadline(connection, Clock::now() + options_.head_time);
    }
    MeasureRequest(connection->bytes, options_.max_head, options_.max_body, connection->extent);
    Account(connection);
    const RequestState state = connection->extent.state;
    // Once the request is whole, nothing more is read here; any extra bytes already read stay in
    // `bytes` for Reuse.
    if (state != RequestState::kHeadIncomplete && state != RequestState::kBodyIncomplete) break;
    if (waiting_bytes_ > options_.max_waiting_bytes) {
      return Refuse(connection, 503,
                    "server busy: more than " + std::to_string(options_.max_waiting_bytes) +
                        " bytes of requests are arriving at once; try again later");
    }
  }
  Progress(connection);
}

// Reads and drops until the client closes or fails, which closes the connection. When nothing is
// waiting, it returns until the next event or the linger deadline.
void RequestGate::Loop::Drain(Connection* connection) {
  char sink[16 * 1024];
  for (int i = 0; i < kReadsPerEvent; ++i) {
    const ssize_t count = recv(connection->socket(), sink, sizeof sink, 0);
    if (count > 0 || (count < 0 && errno == EINTR)) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    Close(connection);
    return;
  }
}

// Picks the next step from the measured state. Incomplete states wait for more bytes; every other
// state is refused or handed to a worker.
void RequestGate::Loop::Progress(Connection* connection) {
  RequestExtent& extent = connection->extent;
  switch (extent.state) {
    case RequestState::kHeadIncomplete:
      return;
    case RequestState::kBodyIncomplete:
      if (connection->phase == Phase::kHead) {
        connection->phase = Phase::kBody;
        SetDeadline(connection, Clock::now() + options_.body_time);
      }
      if (extent.expects_continue && !connection->continue_sent) {
        // The client waits for this before it sends the body; the worker's
        // server library is not asked again (the gate's HTTP server drops the
        // header).
        connection->continue_sent = true;
        // Sent once per request; a failed send is not retried.
        send(connection->socket(), kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      return;
    case RequestState::kHeadTooLarge:
      return Refuse(connection, 431,
                    "request head too large: more than " + std::to_string(options_.max_head) +
                        " bytes");
    case RequestState::kBodyOverLimit:
      if (extent.chunked) {
        return Refuse(connection, 413,
                      "request body too large: more than " + std::to_string(options_.max_body) +
                          " bytes");
      }
      // The handler refuses it with its own answer; the body is never read.
      connection->last_request = true;
      return Dispatch(connection);
    case RequestState::kMalformed:
      // The server library finds the fault in the bytes as they are.
      extent.end = connection->bytes.size();
      connection->last_request = true;
      return Dispatch(connection);
    case RequestState::kComplete:
      return Dispatch(connection);
  }
}

// Removes the request from the budget and stops watching, so the gate never reads a socket a
// worker owns, and clears its deadline. With max_requests_per_connection at 5, the fifth request
// is marked last.
void RequestGate::Loop::Dispatch(Connection* connection) {
  Unaccount(connection);
  Watch(connection, false);
  SetDeadline(connection, Clock::time_point::max());
  connection->phase = Phase::kBusy;
  connection->read_at = 0;
  if (++connection->served >= options_.max_requests_per_connection) {
    connection->last_request = true;
  }
  ++busy_;
  pool_.Run([this, connection] { Work(connection); });
}

// Runs on a worker thread. An exception counts as not keeping the connection. After the push under
// the lock, the connection is the gate's again, so it is not touched here after that.
void RequestGate::Loop::Work(Connection* connection) {
  bool keep = false;
  try {
    keep = handler_(*connection);
  } catch (...) {
    keep = false;
  }
  connection->keep = keep && !connection->last_request;
  {
    MutexLock lock(mutex_);
    returned_.push_back(connection);
  }
  Wake();
}

// Swaps the list out under the lock, so workers are held back only briefly.
void RequestGate::Loop::TakeReturned() {
  std::vector<Connection*> returned;
  {
    MutexLock lock(mutex_);
    returned.swap(returned_);
  }
  for (Connection* connection : returned) {
    --busy_;
    if (stopped_) {
      Close(connection);
    } else if (connection->keep) {
      Reuse(connection);
    } else {
      Linger(connection);
    }
  }
}

// Readies a kept connection for its next request. Pipelined bytes are measured at once and may be
// dispatched again straight away.
void RequestGate::Loop::Reuse(Connection* connection) {
  // What the client sent after this request (pipelined) is the next one's start.
  connection->bytes.erase(0, connection->extent.end);
  // A large body's room is not kept while the connection waits.
  if (connection->bytes.capacity() > kReadChunk) connection->bytes.shrink_to_fit();
  connection->extent = RequestExtent{};
  connection->continue_sent = false;
  if (connection->bytes.empty()) {
    connection->phase = Phase::kIdle;
    SetDeadline(connection, Clock::now() + options_.idle_time);
  } else {
    connection->phase = Phase::kHead;
    SetDeadline(connection, Clock::now() + options_.head_time);
    MeasureRequest(connection->bytes, options_.max_head, options_.max_body, connection->extent);
    Account(connection);
    Progress(connection);
  }
  // Watched again only while it waits for bytes; a request dispatched just above stays unwatched
  // while its worker owns the socket.
  if (connection->phase != Phase::kBusy && connections_.count(connection->socket()) > 0) {
    Watch(connection, true);
  }
}

void RequestGate::Loop::Refuse(Connection* connection, int status, const std::string& reason) {
  // Any status other than 408, 413 and 503 gets the 431 title.
  const char* title = status == 408   ? "Request Timeout"
                      : status == 413 ? "Payload Too Large"
                      : status == 503 ? "Service Unavailable"
                                      : "Request Header Fields Too Large";
  const std::string body = reason + "\n";
  const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + title +
                             "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                             std::to_string(body.size()) +
                             "\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n"
                             "Cache-Control: no-store\r\n\r\n" + body;
  // Best effort: a client too slow to send is not waited for to read.
  send(connection->socket(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  Linger(connection);
}

// Closes the sending side so the client sees the answer end, drops the buffered bytes and their
// share of the budget, and drains for kLingerTime. When that deadline comes, Expire closes the
// connection, because its phase is kDraining.
void RequestGate::Loop::Linger(Connection* connection) {
  shutdown(connection->socket(), SHUT_WR);
  Unaccount(connection);
  std::string().swap(connection->bytes);
  connection->phase = Phase::kDraining;
  SetDeadline(connection, Clock::now() + kLingerTime);
  Watch(connection, true);
}

// Erasing destroys the Connection, and its destructor closes the socket, so epoll and the deadline
// set are cleared first. Accepting resumes only when it was paused at the cap, not on a timed
// pause.
void RequestGate::Loop::Close(Connection* connection) {
  Unaccount(connection);
  Watch(connection, false);
  SetDeadline(connection, Clock::time_point::max());
  connections_.erase(connection->socket());
  if (!accepting_ && accept_again_ == Clock::time_point::max()) ResumeAccepting();
}

// A request still arriving gets a 408; an idle or draining connection is closed. A kBusy
// connection has no deadline.
void RequestGate::Loop::Expire(Connection* connection) {
  switch (connection->phase) {
    case Phase::kHead:
      return Refuse(connection, 408,
                    "request head not received within " +
                        std::to_string(Seconds(options_.head_time)) + " s");
    case Phase::kBody:
      return Refuse(connection, 408,
                    "request body not received within " +
                        std::to_string(Seconds(options_.body_time)) + " s");
    default:
      return Close(connection);
  }
}

// Keeps `deadlines_` and the connection's `deadline` in step; max means no deadline.
void RequestGate::Loop::SetDeadline(Connection* connection, Clock::time_point deadline) {
  if (connection->deadline != Clock::time_point::max()) {
    deadlines_.erase({connection->deadline, connection});
  }
  connection->deadline = deadline;
  if (deadline != Clock::time_point::max()) deadlines_.insert({deadline, connection});
}

void RequestGate::Loop::Watch(Connection* connection, bool on) {
  if (connection->watched == on) return;
  epoll_event event{};
  // EPOLLRDHUP makes a client's hang-up wake the loop even when no data comes.
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = connection->socket();
  epoll_ctl(epoll_, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, connection->socket(), &event);
  connection->watched = on;
}

// Adds only the growth since the last count: with 1000 counted and 1500 held, 500 is added.
void RequestGate::Loop::Account(Connection* connection) {
  waiting_bytes_ += connection->bytes.size() - connection->counted;
  connection->counted = connection->bytes.size();
}

void RequestGate::Loop::Unaccount(Connection* connection) {
  waiting_bytes_ -= connection->counted;
  connection->counted = 0;
}

// Returns -1, which waits forever, when there is no deadline and accepting is not on a timed
// pause. Rounding up keeps the loop from waking just before a deadline, so 1.2 ms waits 2 ms;
// waits are capped at 60 s.
int RequestGate::Loop::WaitMilliseconds(Clock::time_point now) const {
  Clock::time_point next = accepting_ ? Clock::time_point::max() : accept_again_;
  if (!deadlines_.empty()) next = std::min(next, deadlines_.begin()->first);
  if (next == Clock::time_point::max()) return -1;
  if (next <= now) return 0;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
  return static_cast<int>(std::min<decltype(wait)>(wait, 60 * 1000));
}

RequestGate::RequestGate(RequestGateOptions options, GatedRequestHandler handler)
    : loop_(std::make_unique<Loop>(std::move(options), std::move(handler))) {}

RequestGate::~RequestGate() { Stop(); }

bool RequestGate::Listen(std::string* error) { return loop_->Start(error); }

void RequestGate::Serve() { loop_->Serve(); }

int RequestGate::port() const { return loop_->port(); }

int RequestGate::listening_socket() const { return loop_->listening_socket(); }

void RequestGate::Stop() { loop_->Stop(); }

// Raises the soft descriptor limit to the hard one; true when they are already equal. The Loop's
// Start reads the limit for its connection cap, so calling this before Listen allows more
// connections.
bool RaiseOpenFileLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return false;
  if (files.rlim_cur == files.rlim_max) return true;
  files.rlim_cur = files.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &files) == 0;
}

}  // namespace MRTTAV::platform
