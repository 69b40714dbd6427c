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
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/request_gate.h"
#include "tools/tavcenter/center_server.h"
#include "tools/tavserver/message_server.h"
#include "tests/support/slow_clients.h"

namespace {

using namespace MRTTAV;

std::filesystem::path TemporaryFolder() {
  char pattern[] = "/tmp/tav-slow-clients-bench-XXXXXX";
  return mkdtemp(pattern);
}

void Measure(benchmark::State& state, int port, const std::string& path, bool keep) {
  const auto count = static_cast<size_t>(state.range(0));
  testing::SlowClients slow(port, count,
                            "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ",
                            std::chrono::seconds(2));
  if (slow.opened() != count) return state.SkipWithError("cannot open the slow connections");
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
  client->set_keep_alive(keep);
  for (auto _ : state) {
    httplib::Result answer = client->Get(path);
    if (!answer || answer->status != 200) return state.SkipWithError("a request failed");
    benchmark::DoNotOptimize(answer->body.data());
  }
  state.SetItemsProcessed(state.iterations());
  const size_t held = slow.StillWaiting();
  state.counters["held"] = static_cast<double>(held);
  // Their head deadline cut them off: what was measured is not what it says.
  if (held < count) state.SkipWithError("the slow connections did not last");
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
