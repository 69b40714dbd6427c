// Requests per second that tavserver and tavcenter answer while slow clients hold
// connections to them: 0, 100 and 1,000 connections, each of which sent part of a
// request head and then a byte every 2 s, never the end. Each server is set up
// as its program sets it up, on 127.0.0.1.
//
//   BM_TavserverGet/kept/slow:N            GET / on a kept connection
//   BM_TavserverGet/new_connection/slow:N  GET / on a new connection each time
//   BM_TavcenterGet/slow:N                 a page of the pages folder on a kept connection
//
// items_per_second is the figure; the counter `held` is how many of the slow
// connections the server still held open when the measurement ended (all of
// them, or the run reports an error: they were there throughout). Run with
// --benchmark_repetitions=5 for the median and the spread.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/request_gate.h"
#include "tools/tavcenter/center_server.h"
#include "tools/tavserver/message_server.h"

namespace {

using namespace MRTTAV;

// Connections that trickle a request head, a byte every 2 s, until destroyed.
class SlowConnections {
 public:
  SlowConnections(int port, int count, const std::string& start) {
    for (int i = 0; i < count; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) close(fd);
        break;
      }
      send(fd, start.data(), start.size(), MSG_NOSIGNAL);
      fds_.push_back(fd);
    }
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!stop_.wait_for(lock, std::chrono::seconds(2), [this] { return stopping_; })) {
        for (int fd : fds_) send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    });
  }
  ~SlowConnections() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
    for (int fd : fds_) close(fd);
  }
  int opened() const { return static_cast<int>(fds_.size()); }
  // The connections the server neither answered nor closed.
  int Held() const {
    int held = 0;
    for (int fd : fds_) {
      char byte = 0;
      if (recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == EAGAIN) ++held;
    }
    return held;
  }

 private:
  std::vector<int> fds_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

std::filesystem::path TemporaryFolder() {
  char pattern[] = "/tmp/tav-slow-clients-bench-XXXXXX";
  return mkdtemp(pattern);
}

void Measure(benchmark::State& state, int port, const std::string& path, bool keep) {
  SlowConnections slow(port, static_cast<int>(state.range(0)),
                       "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
  if (slow.opened() != state.range(0)) return state.SkipWithError("cannot open the slow connections");
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
  client->set_keep_alive(keep);
  for (auto _ : state) {
    httplib::Result answer = client->Get(path);
    if (!answer || answer->status != 200) return state.SkipWithError("a request failed");
    benchmark::DoNotOptimize(answer->body.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["held"] = slow.Held();
  // Their head deadline cut them off: what was measured is not what it says.
  if (slow.Held() < state.range(0)) state.SkipWithError("the slow connections did not last");
}

void BM_TavserverGet(benchmark::State& state, bool keep) {
  platform::RaiseOpenFileLimit();
  tavserver::ServerOptions options;
  options.port = 0;
  tavserver::MessageServer server(options);
  std::string error;
  if (!server.Start(&error)) return state.SkipWithError(error.c_str());
  Measure(state, server.port(), "/", keep);
}

void BM_TavcenterGet(benchmark::State& state) {
  platform::RaiseOpenFileLimit();
  const std::filesystem::path ui = TemporaryFolder();
  std::ofstream(ui / "MsgCenter.htm") << "<html><head></head><body>centre</body></html>";
  tavcenter::CenterServerOptions options;
  options.folders = {{"ui", ui.wstring()}};
  tavcenter::CenterServer server(std::move(options));
  std::string error;
  if (!server.Start(&error)) return state.SkipWithError(error.c_str());
  Measure(state, server.port(), "/" + server.secret() + "/ui/MsgCenter.htm", true);
  std::filesystem::remove_all(ui);
}

// A fixed count of requests, so that a measurement ends well within the 5 s a
// slow connection's head may take.
constexpr int kRequests = 1000;

BENCHMARK_CAPTURE(BM_TavserverGet, kept, true)->ArgName("slow")->Arg(0)->Arg(100)->Arg(1000)
    ->Iterations(kRequests)->UseRealTime();
BENCHMARK_CAPTURE(BM_TavserverGet, new_connection, false)->ArgName("slow")->Arg(0)->Arg(100)
    ->Arg(1000)->Iterations(kRequests)->UseRealTime();
BENCHMARK(BM_TavcenterGet)->ArgName("slow")->Arg(0)->Arg(100)->Arg(1000)->Iterations(kRequests)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
