// The merge of a response into a stored message document at cache scale: a
// response of N messages (half of them newer versions of stored messages, half
// new) extracted into a stored Messages.xml of N messages, N = 1,000, 10,000,
// 20,000 and 100,000. Each iteration times one whole Extract, as a retrieval runs it:
// load the stored document, merge, save, prune and save again, free. Writing
// the stored file and loading the response, which the retrieval does before
// the extraction, are not timed.
//
// The time must grow linearly: 10,000 messages may take at most twelve times as
// long as 1,000, and 100,000 at most eleven times as long as 10,000. The last lines print the median and the best time of each size
// over the repetitions and the ratios between them (real time, the saves' disk
// syncs included; CPU time beside it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "framework/tokens/token_table.h"
#include "tav/token_value_provider.h"
#include "tav/platform/files.h"
#include "framework/retrieval/extraction/msg_extractor.h"

namespace {

using namespace MRTTAV;

// Answers the three identifiers a message cache is named by.
class Identity : public WTokenValueProvider {
 public:
  bool GetTokenValue(int id, WStringEx& value) override {
    switch (id) {
      case kTokenLicense: value = L"L1"; return true;
      case kTokenSourceID: value = L"S1"; return true;
      case kTokenLangCode: value = L"EN"; return true;
      default: return ForwardTokenValue(id, value);
    }
  }
};

constexpr wchar_t kProductManifest[] =
    L"<productmanifest><licenseinfolist><licenseinfo licenseid=\"L1\" sourceid=\"S1\" "
    L"language=\"en\" status=\"1\" trialdaysleft=\"12\" version=\"9.1\"/></licenseinfolist>"
    L"</productmanifest>";

std::string Message(int id, int timestamp) {
  const std::string name = "m" + std::to_string(id);
  return "<message id=\"" + name + "\" type=\"Info\" modified-timestamp=\"" +
         std::to_string(timestamp) +
         "\" title=\"Message " + name + "\" priority=\"3\" pushdisplaytype=\"Popup\" "
         "validity=\"/productmanifest/licenseinfolist/licenseinfo[@licenseid='&lt;License&gt;']\" "
         "visibility=\"/productmanifest/licenseinfolist/licenseinfo[@status='1']\" "
         "valid-from=\"1600000000\" valid-to=\"4000000000\">"
         "<contents><content type=\"body\" localpath=\"" + name + "/body.htm\" width=\"400\" "
         "height=\"300\"/></contents><contexts><context id=\"main\"/></contexts></message>";
}

// Stored: m0 .. mN-1 at timestamp 1. Response: mN/2 .. m3N/2-1 at timestamp 2,
// listing every id of both.
struct Documents {
  std::string stored;
  std::string response;
};

Documents Build(int n) {
  Documents documents;
  documents.stored = "<?xml version=\"1.0\" encoding=\"utf-8\"?><messages>";
  for (int i = 0; i < n; ++i) documents.stored += Message(i, 1);
  documents.stored += "</messages>";
  std::string messages;
  std::string ids;
  for (int i = n / 2; i < n / 2 + n; ++i) messages += Message(i, 2);
  for (int i = 0; i < n / 2 + n; ++i) ids += (i == 0 ? "m" : ",m") + std::to_string(i);
  documents.response = "<multipart><response type=\"messages\" version=\"1\" status=\"ok\"><messages>" +
                       messages + "</messages><messagelist ids=\"" + ids +
                       "\"/></response></multipart>";
  return documents;
}

void BM_MergeResponse(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Documents documents = Build(n);
  Identity identity;
  WTokenReplacer replacer(&identity);
  CMessageStorageInfo storage;
  storage.Initialize(L"Software\\Bench\\Product", replacer);
  CMsgXMLHandler handler;
  handler.SetProductManifest(kProductManifest);
  CMsgExtractor extractor;
  extractor.SetMessageHandler(&handler);
  extractor.AddStorage(&storage);
  const std::filesystem::path folder(std::string(storage.GetMessagesFolder(true).ToUtf8()));
  std::filesystem::create_directories(folder);
  const WStringEx file = storage.GetMessagesFolder(true) + L"/Messages.xml";

  // The response is the caller's: loading it (and freeing what the merge
  // leaves of it) is not timed.
  XmlDocument response;
  for (auto _ : state) {
    state.PauseTiming();
    platform::WriteFileAtomically(file, documents.stored);
    response = XmlDocument();
    response.LoadXmlUtf8(documents.response);
    state.ResumeTiming();
    CMsgStatus status = extractor.Extract(response, false, true, false);
    if (!status.IsSuccess()) state.SkipWithError("extraction failed");
  }
  state.SetItemsProcessed(state.iterations() * n);
}
// 20,000 and 100,000 show that the growth stays linear beyond 10,000. Each size runs seven
// times for at least a second of timed work; the summary takes the median and
// the best of the seven.
BENCHMARK(BM_MergeResponse)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(100000)
    ->MinTime(1.0)
    ->Repetitions(7)
    ->ComputeStatistics("min", [](const std::vector<double>& values) {
      return *std::min_element(values.begin(), values.end());
    })
    ->DisplayAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The console report, then the times of each size and their ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      Times& times = times_[std::atoi(run.run_name.args.c_str())];
      // Without repetitions (--benchmark_repetitions=1) the one run stands for both.
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
        times.median = run.GetAdjustedRealTime();
        times.cpu_median = run.GetAdjustedCPUTime();
      }
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "min") {
        times.best = run.GetAdjustedRealTime();
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    if (times_.empty()) return;
    std::printf("\nExtraction of N response messages into N stored ones, ms per extraction:\n");
    for (const auto& [n, times] : times_) {
      std::printf("  N = %6d   median %8.1f   best %8.1f   cpu median %8.1f\n", n, times.median,
                  times.best, times.cpu_median);
    }
    PrintRatio(10000, 1000, 12.0);
    PrintRatio(20000, 10000, 2.4);
    PrintRatio(100000, 10000, 11.0);
  }

 private:
  struct Times {
    double median = 0;
    double best = 0;
    double cpu_median = 0;
  };

  void PrintRatio(int large, int small, double limit) const {
    auto l = times_.find(large);
    auto s = times_.find(small);
    if (l == times_.end() || s == times_.end()) return;
    const double median = l->second.median / s->second.median;
    std::printf("Ratio %d/%d: %.1f by median, %.1f by best, %.1f by cpu median "
                "(linear: %d, at most %.1f)%s\n",
                large, small, median, l->second.best / s->second.best,
                l->second.cpu_median / s->second.cpu_median, large / small, limit,
                median <= limit ? "" : "  <-- too slow");
  }

  std::map<int, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  std::random_device device;
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("tav-merge-bench-" + std::to_string(device()));
  std::filesystem::create_directories(root);
  setenv("TAV_ROOT", root.c_str(), 1);
  // The repetitions of the sizes run interleaved: on a shared machine a load
  // that comes and goes then weighs on every size alike instead of on the
  // ratio. A --benchmark_enable_random_interleaving given overrides it.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code error;
  std::filesystem::remove_all(root, error);
  return 0;
}
