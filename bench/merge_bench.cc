// The merge of a response into a stored message document at cache scale: a
// response of N messages (half of them newer versions of stored messages, half
// new) extracted into a stored Messages.xml of N messages, N = 1,000 and 10,000.
// Each iteration runs the whole Extract: load the stored document, merge, save,
// prune and save again. The time must grow linearly: 10,000 messages may take at
// most twelve times as long as 1,000.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "framework/core/token_table.h"
#include "framework/core/token_value_provider.h"
#include "framework/platform/files.h"
#include "framework/store/msg_extractor.h"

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

  // The response is the caller's: loading and freeing it is not timed.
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
// 20,000 shows that the growth stays linear beyond 10,000. Steady state: each
// size runs for at least two seconds of wall time, the saves' syncs included.
BENCHMARK(BM_MergeResponse)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(20000)
    ->MinTime(2.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::random_device device;
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("tav-merge-bench-" + std::to_string(device()));
  std::filesystem::create_directories(root);
  setenv("TAV_ROOT", root.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  std::filesystem::remove_all(root, error);
  return 0;
}
