// A window.external call answered by tavcenter: the product opened as tavcenter
// opens it, 200 cached messages, and the bridge endpoint behind tavcenter's web
// server on 127.0.0.1. Target: a call answered in under 2 ms at the server.
//
//   BM_BridgeCallOverHttp/<method>   one call as a page makes it: a POST on a kept
//                                    connection, through the server's checks, the
//                                    endpoint and the bridge, and the answer read
//   BM_BridgeEndpointCall/<method>   the same call handed to the endpoint directly:
//                                    the server's share without the connection
//
// Run with --benchmark_repetitions=7 for the median and the spread.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tav/registry.h"
#include "tools/tavcenter/bridge_endpoint.h"
#include "tools/tavcenter/center_server.h"
#include "tools/common/product.h"

namespace {

using namespace MRTTAV;

constexpr int kMessages = 200;

const char* const kCalls[] = {
    R"({"window": "w1", "method": "GetNextMessageID", "arguments": []})",
    R"({"window": "w1", "method": "GetMessageIDList", "arguments": []})",
    R"({"window": "w1", "method": "GetMessage", "arguments": ["m17"]})",
    R"({"window": "w1", "method": "QualifyRelativePath", "arguments": ["m17/body.html"]})",
};
const char* const kCallNames[] = {"GetNextMessageID", "GetMessageIDList", "GetMessage",
                                  "QualifyRelativePath"};

class Fixture {
 public:
  Fixture() {
    char pattern[] = "/tmp/tav-tavcenter-bench-XXXXXX";
    root_ = mkdtemp(pattern);
    setenv("TAV_ROOT", root_.c_str(), 1);
    std::ofstream(root_ / "Inboxer.ini") << "registrykey=SOFTWARE\\Mirat\\Bench\nproductid=Bench\n";
    tools::ProductIdentity options;
    options.ini_file = (root_ / "Inboxer.ini").wstring();
    options.license = L"1111";
    options.source = L"2222";
    options.language = L"en";
    // The product's connectivity check goes to a closed loopback port.
    RegWriteString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Mirat\\Bench", L"MessageServerURL",
                   L"http://127.0.0.1:9/servlet/MessageCenterServer");
    platform::StatusOr<tools::SystemPtr> opened = tools::OpenProduct(options);
    if (!opened.ok()) return;
    system_ = std::move(opened).value();
    const std::filesystem::path cache(
        std::wstring(system_->GetMessageData()->GetMessagesFolder(true)));
    std::string xml = "<messages>";
    for (int i = 0; i < kMessages; ++i) {
      const std::string id = "m" + std::to_string(i);
      xml += "<message id=\"" + id + "\" title=\"Message " + std::to_string(i) +
             "\" type=\"Info\" modified-timestamp=\"" + std::to_string(i) +
             "\"><contents><content type=\"body\" localpath=\"" + id +
             "/body.html\"/></contents></message>";
      std::filesystem::create_directories(cache / id);
      std::ofstream(cache / id / "body.html") << "<p>" << id << "</p>";
    }
    std::ofstream(cache / "Messages.xml") << xml << "</messages>";

    tavcenter::CenterServerOptions server_options;
    server_options.folders = {{"cache", cache.wstring()}};
    server_ = std::make_unique<tavcenter::CenterServer>(std::move(server_options));
    bridges_ = std::make_unique<tavcenter::BridgeEndpoint>(
        [this](const std::string&, IScriptBridgeHost* host) {
          return system_->CreateScriptBridge(host, 0);
        },
        [this](const std::wstring& path) { return server_->UrlOf(path); });
    server_->AddCall("bridge", [this](const std::string& body, std::string* answer) {
      return bridges_->Call(body, answer);
    });
    std::string failure;
    if (!server_->Start(&failure)) return;
    origin_ = "http://127.0.0.1:" + std::to_string(server_->port());
    client_ = std::make_unique<httplib::Client>(origin_);
    client_->set_keep_alive(true);
    client_->set_tcp_nodelay(true);
  }
  ~Fixture() {
    client_.reset();
    if (server_) server_->Stop();
    bridges_.reset();
    server_.reset();
    system_.reset();
    std::filesystem::remove_all(root_);
  }

  bool ready() const { return client_ != nullptr; }
  tavcenter::BridgeEndpoint& bridges() { return *bridges_; }
  // One call over HTTP; false when it was not answered 200.
  bool Post(const std::string& body) {
    httplib::Result result = client_->Post("/" + server_->secret() + "/bridge",
                                           {{"Origin", origin_}}, body, "application/json");
    return result && result->status == 200;
  }

 private:
  std::filesystem::path root_;
  tools::SystemPtr system_;
  std::unique_ptr<tavcenter::CenterServer> server_;
  std::unique_ptr<tavcenter::BridgeEndpoint> bridges_;
  std::string origin_;
  std::unique_ptr<httplib::Client> client_;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_BridgeCallOverHttp(benchmark::State& state) {
  Fixture& fixture = Shared();
  if (!fixture.ready()) return state.SkipWithError("the product or the server did not start");
  const std::string call = kCalls[state.range(0)];
  state.SetLabel(kCallNames[state.range(0)]);
  for (auto _ : state) {
    if (!fixture.Post(call)) return state.SkipWithError("a call was not answered");
  }
}
BENCHMARK(BM_BridgeCallOverHttp)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_BridgeEndpointCall(benchmark::State& state) {
  Fixture& fixture = Shared();
  if (!fixture.ready()) return state.SkipWithError("the product or the server did not start");
  const std::string call = kCalls[state.range(0)];
  state.SetLabel(kCallNames[state.range(0)]);
  std::string answer;
  for (auto _ : state) {
    if (!fixture.bridges().Call(call, &answer)) return state.SkipWithError(answer.c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_BridgeEndpointCall)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
