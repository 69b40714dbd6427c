// Token replacement on a request-sized template, and bare lookups: the scan runs
// for every request, folder and URL the framework builds.
#include <benchmark/benchmark.h>

#include <string>

#include "framework/tokens/token_replacer.h"
#include "framework/tokens/token_table.h"

namespace MRTTAV {
namespace {

// Answers every token id with a fixed text and always reports success, so the benchmark times the
// template scan and substitution rather than any value lookup.
class StaticProvider : public WTokenValueProvider {
 public:
  bool GetTokenValue(int id, WStringEx& value) override {
    if (id == kTokenLicense) value = L"LIC-0001";
    else if (id == kTokenSourceID) value = L"SRC";
    else if (id == kTokenLangCode) value = L"en";
    else value = L"42";
    return true;
  }
};

// Twenty copies of a four-line block holding six token names each (License, SourceID, LangCode,
// TotalLaunchCount, NumDays, Version), 120 replacements per call.
WStringEx RequestTemplate() {
  WStringEx text;
  for (int i = 0; i < 20; ++i) {
    text += L"<product id=\"<License>\" source=\"<SourceID>\" lang=\"<LangCode>\">\n"
            L"  <launches total=\"<TotalLaunchCount>\" days=\"<NumDays>\" />\n"
            L"  <version><Version></version>\n"
            L"</product>\n";
  }
  return text;
}

void BM_ReplaceRequestTemplate(benchmark::State& state) {
  StaticProvider provider;
  WTokenReplacer replacer(&provider);
  const WStringEx text = RequestTemplate();
  for (auto _ : state) benchmark::DoNotOptimize(replacer.ReplaceTokens(text));
  // Bytes are counted in memory: wide characters times sizeof(wchar_t).
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size() * sizeof(wchar_t)));
}
BENCHMARK(BM_ReplaceRequestTemplate);

void BM_LookupToken(benchmark::State& state) {
  // Four names of different shapes, one of them with a quote and a space; the index below walks
  // them in turn, wrapping with i % 4.
  const std::wstring names[] = {L"License", L"SUBSCRIPTIONLASTUSEDVERSION", L"product id=\"",
                                L"notatoken"};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(LookupToken(names[i++ % 4]));
}
BENCHMARK(BM_LookupToken);

}  // namespace
}  // namespace MRTTAV

BENCHMARK_MAIN();
