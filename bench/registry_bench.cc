// Registry reads and writes through the helpers every subsystem calls, on the SQLite
// store below a temporary TAV_ROOT. Targets: a text read at most 20 µs, a text
// write at most 50 µs.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "tav/registry.h"

namespace {

using namespace MRTTAV;

// Every benchmark in the run writes under this key in the same store, so values from earlier
// benchmarks are still present in later ones.
const WStringEx kProductKey = L"Software\\Mirat\\Inboxer\\Products\\TAV_1234_5678";
const WStringEx kUrl = L"http://127.0.0.1:8080/servlet/MessageCenterServer";

void BM_RegReadString(benchmark::State& state) {
  // Written once before the loop, so every timed read finds the value.
  RegWriteString(HKEY_CURRENT_USER, kProductKey, L"MessageServerURL", kUrl);
  for (auto _ : state) {
    WStringEx text = RegReadString(HKEY_CURRENT_USER, kProductKey, L"MessageServerURL");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_RegReadString);

void BM_RegReadStringMissing(benchmark::State& state) {
  // Creating the key first means the missing lookup fails on the value name, not on an absent key.
  RegCreateKey(HKEY_CURRENT_USER, kProductKey);
  for (auto _ : state) {
    WStringEx text = RegReadString(HKEY_CURRENT_USER, kProductKey, L"NoSuchValue");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_RegReadStringMissing);

void BM_RegReadNumber(benchmark::State& state) {
  RegWriteNumber(HKEY_CURRENT_USER, kProductKey, L"Launches", 42);
  for (auto _ : state) {
    uint32_t number = 0;
    benchmark::DoNotOptimize(RegReadNumber(HKEY_CURRENT_USER, kProductKey, L"Launches", number));
  }
}
BENCHMARK(BM_RegReadNumber);

// Rewrites one value, as counters and state values are written.
void BM_RegWriteString(benchmark::State& state) {
  // The counter changes the text on each iteration, so every write stores a new value. The loop
  // stops at the first failed write.
  int64_t n = 0;
  for (auto _ : state) {
    WStringEx text = kUrl + WStringEx::Format(L"?n=%d", n++);
    if (!RegWriteString(HKEY_CURRENT_USER, kProductKey, L"MessageServerURL", text)) {
      state.SkipWithError("write failed");
      break;
    }
  }
}
BENCHMARK(BM_RegWriteString);

// Adds a new value each time, under a key that grows.
void BM_RegWriteStringNewValue(benchmark::State& state) {
  // Each iteration adds a new name (msg0, msg1, ...), so the key holds as many values as
  // iterations have run.
  int64_t n = 0;
  for (auto _ : state) {
    WStringEx name = WStringEx::Format(L"msg%d", n++);
    if (!RegWriteString(HKEY_CURRENT_USER, kProductKey + L"\\msg", name, kUrl)) {
      state.SkipWithError("write failed");
      break;
    }
  }
}
BENCHMARK(BM_RegWriteStringNewValue);

void BM_GetServerDataQuery(benchmark::State& state) {
  // Ten values are stored beforehand, so each query is built from the same ten entries.
  for (int i = 0; i < 10; ++i) {
    SetServerDataValue(kProductKey, WStringEx::Format(L"cookie%d", i), L"0123456789abcdef");
  }
  for (auto _ : state) {
    WStringEx query = GetServerDataQuery(kProductKey);
    benchmark::DoNotOptimize(query);
  }
}
BENCHMARK(BM_GetServerDataQuery);

}  // namespace

int main(int argc, char** argv) {
  std::random_device device;
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("tavbench-" + std::to_string(device()));
  std::filesystem::create_directories(root);
  setenv("TAV_ROOT", root.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  std::filesystem::remove_all(root, error);
  return 0;
}
