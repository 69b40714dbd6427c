// Clients that are slow to send their requests: many connections to a server on
// 127.0.0.1, each of which sent the start of a request and then one more byte
// now and then, never the end. What a server must bear while it serves others.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace MRTTAV::testing {

class SlowClients {
 public:
  // Opens `count` connections to `port`, each sending `start` (a request head
  // cut short); then, on a thread of its own, one byte of a header value to each
  // every `interval`, until destroyed. Raises the process's descriptor limit
  // when `count` needs it.
  SlowClients(int port, size_t count, const std::string& start, std::chrono::milliseconds interval);
  ~SlowClients();
  SlowClients(const SlowClients&) = delete;
  SlowClients& operator=(const SlowClients&) = delete;

  // How many connections could be opened (and sent their start).
  size_t opened() const { return fds_.size(); }
  // How many the server still holds open: nothing came back on them, neither
  // an answer nor the end of the connection.
  size_t StillWaiting() const;

 private:
  void Trickle();

  std::vector<int> fds_;
  const std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace MRTTAV::testing
