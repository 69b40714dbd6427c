// The XML layer on documents of the size the message store handles: a response
// of 10,000 messages parsed, queried, merged into a stored document and saved.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "tav/platform/xml_document.h"

namespace {

using MRTTAV::platform::xml::Document;
using MRTTAV::platform::xml::Node;

constexpr int kMessages = 10000;

// Builds a multipart messages response whose ids are id_prefix plus the index; for i = 3 with
// prefix "m" the message is m3 with modified-timestamp 1003 and priority 3, and its body carries
// an HTML snippet in CDATA.
std::string Response(int count, const std::string& id_prefix) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<multipart><response type=\"messages\" "
                     "version=\"3\" status=\"ok\"><messages>\n";
  for (int i = 0; i < count; ++i) {
    const std::string id = id_prefix + std::to_string(i);
    text += "  <message id=\"" + id + "\" type=\"Info\" modified-timestamp=\"" + std::to_string(1000 + i) +
            "\" validity=\"true\" title=\"Message " + id + "\" priority=\"" + std::to_string(i % 7) +
            "\"><contents><content type=\"body\" localpath=\"" + id +
            "/body.html\" width=\"400\" height=\"300\"><![CDATA[<html><body><p>Hello " + id +
            "</p></body></html>]]></content></contents><contexts><context id=\"main\"/></contexts>"
            "</message>\n";
  }
  return text + "</messages></response></multipart>\n";
}

// Built once on first use and shared by every benchmark, so generating the text stays out of the
// timings.
const std::string& BigResponse() {
  static const std::string text = Response(kMessages, "m");
  return text;
}

void BM_Parse10kMessages(benchmark::State& state) {
  for (auto _ : state) {
    Document document;
    benchmark::DoNotOptimize(document.LoadXmlUtf8(BigResponse()).ok());
  }
  // Throughput is the response's byte length times the iteration count.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BigResponse().size()));
}
BENCHMARK(BM_Parse10kMessages)->Unit(benchmark::kMillisecond);

void BM_SelectAllMessages(benchmark::State& state) {
  Document document;
  document.LoadXmlUtf8(BigResponse());
  for (auto _ : state) {
    benchmark::DoNotOptimize(document.SelectNodes(L"//messages/message").size());
  }
}
BENCHMARK(BM_SelectAllMessages)->Unit(benchmark::kMillisecond);

// One "//message[@id='%s']" lookup, as the merge asks for every response message.
void BM_FindMessageById(benchmark::State& state) {
  Document document;
  document.LoadXmlUtf8(BigResponse());
  int i = 0;
  for (auto _ : state) {
    // i++ % kMessages cycles through m0 to m9999, so lookups land on every position in the
    // document, from first to last.
    const std::wstring xpath = L"//message[@id='m" + std::to_wstring(i++ % kMessages) + L"']";
    benchmark::DoNotOptimize(document.SelectSingleNode(xpath));
  }
}
BENCHMARK(BM_FindMessageById)->Unit(benchmark::kMicrosecond);

// The merge's work apart from its lookups: every response message replaces a
// stored one (remove, deep copy, append), then the attribute reads it makes.
void BM_Merge10kMessages(benchmark::State& state) {
  Document response;
  response.LoadXmlUtf8(BigResponse());
  const auto incoming = response.SelectNodes(L"//messages/message");
  for (auto _ : state) {
    // The merge removes and appends nodes, so each iteration needs a fresh stored document;
    // loading it and listing its messages are kept out of the timing.
    state.PauseTiming();
    Document stored;
    stored.LoadXmlUtf8(BigResponse());
    const auto existing = stored.SelectNodes(L"//messages/message");
    Node root = stored.SelectSingleNode(L"//messages");
    state.ResumeTiming();
    for (size_t i = 0; i < incoming.size(); ++i) {
      // Both documents come from the same text in the same order, so the timestamps at each index
      // are equal and each pair passes the test: all 10,000 stored messages are replaced.
      if (incoming[i].GetAttribute(L"modified-timestamp") >= existing[i].GetAttribute(L"modified-timestamp")) {
        existing[i].Remove();
        // Appended after the remaining stored messages, so once the loop ends the stored order
        // matches the response's.
        root.AppendChild(incoming[i]);
      }
    }
    // Counting the messages afterwards keeps the merged result in use.
    benchmark::DoNotOptimize(stored.SelectNodes(L"//messages/message").size());
  }
}
BENCHMARK(BM_Merge10kMessages)->Unit(benchmark::kMillisecond);

void BM_Save10kMessages(benchmark::State& state) {
  Document document;
  document.LoadXmlUtf8(BigResponse());
  // A random name in the temporary folder keeps concurrent runs apart; the same file is rewritten
  // each iteration and removed after the loop.
  const std::wstring path =
      (std::filesystem::temp_directory_path() / ("xml_bench_" + std::to_string(std::random_device{}()) + ".xml")).wstring();
  for (auto _ : state) {
    benchmark::DoNotOptimize(document.Save(path));
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_Save10kMessages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
