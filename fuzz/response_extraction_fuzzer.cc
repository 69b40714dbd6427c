// A server's response, from the bytes on disk through loading and extraction into
// a product's message cache below a temporary TAV_ROOT: the multipart document,
// its messages, workflow messages, inline content, listed downloads and redirects.
//
// The input is the response, optionally followed by further documents, each after
// a line "--next--". A loopback server answers "/1", "/2", ... with those
// documents and any other path with a small content file; "$SERVER" in the input
// stands for that server's address, so that redirects and downloads reach it. Any
// other host goes to a proxy address on loopback where nobody listens: nothing
// outside the machine is ever contacted.
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/retrieval/extraction/msg_extractor.h"
#include "framework/retrieval/msg_xml_handler.h"
#include "framework/cache/message_storage_info.h"
#include "framework/cache/xml_helpers.h"
#include "framework/tokens/token_replacer.h"
#include "framework/tokens/token_table.h"
#include "tav/folders.h"
#include "tav/platform/files.h"
#include "tav/platform/text.h"

namespace {

using namespace MRTTAV;

constexpr char kProductKey[] = "Software\\Acme\\Product";

class Product : public WTokenValueProvider {
 public:
  bool GetTokenValue(int id, WStringEx& value) override {
    if (id == kTokenLicense) value = L"L1";
    else if (id == kTokenSourceID) value = L"S1";
    else if (id == kTokenLangCode) value = L"EN";
    else return ForwardTokenValue(id, value);
    return true;
  }
};

struct Server {
  httplib::Server http;
  int port = 0;
  std::thread thread;
  std::mutex mutex;
  std::vector<std::string> documents;  // of the current input; "/1" is the first
};

Server* server = nullptr;
std::string root;

void StartServer() {
  server = new Server();  // lives as long as the process
  server->http.set_keep_alive_max_count(1000);
  auto answer = [](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard<std::mutex> lock(server->mutex);
    const std::string& path = request.path;
    size_t index = 0;
    if (path.size() > 1 && path.find_first_not_of("0123456789", 1) == std::string::npos &&
        path.size() < 6) {
      index = std::stoul(path.substr(1));
    }
    if (index >= 1 && index <= server->documents.size()) {
      response.set_content(server->documents[index - 1], "text/xml");
    } else {
      response.set_content("<html>content</html>", "text/html");
    }
  };
  server->http.Get(".*", answer);
  server->http.Post(".*", answer);
  server->port = server->http.bind_to_any_port("127.0.0.1");
  server->thread = std::thread([] { server->http.listen_after_bind(); });
  // Bound and listening already: connections wait in the backlog until the loop runs.
}

std::vector<std::string> Split(std::string text) {
  const std::string address = "http://127.0.0.1:" + std::to_string(server->port);
  for (size_t at = text.find("$SERVER"); at != std::string::npos;
       at = text.find("$SERVER", at + address.size())) {
    text.replace(at, 7, address);
  }
  std::vector<std::string> parts;
  constexpr std::string_view kSeparator = "\n--next--\n";
  size_t start = 0;
  for (size_t at = text.find(kSeparator); at != std::string::npos && parts.size() < 8;
       at = text.find(kSeparator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + kSeparator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/tav-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) abort();
  root = folder;
  setenv("TAV_ROOT", folder, 1);
  for (const char* proxy : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
    setenv(proxy, "http://127.0.0.1:9", 1);
  }
  setenv("no_proxy", "127.0.0.1", 1);
  setenv("NO_PROXY", "127.0.0.1", 1);
  StartServer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = Split(std::string(reinterpret_cast<const char*>(data), size));
  {
    std::lock_guard<std::mutex> lock(server->mutex);
    server->documents.assign(parts.begin() + 1, parts.end());
  }
  const WStringEx response_file = platform::Utf8ToWide(root + "/response.xml");
  if (!platform::WriteFileAtomically(response_file, parts[0]).ok()) abort();

  Product product;
  WTokenReplacer replacer(&product);
  CMessageStorageInfo storage;
  storage.Initialize(platform::Utf8ToWide(kProductKey), replacer);
  CMsgXMLHandler handler;
  CMsgExtractor extractor;
  extractor.SetMessageHandler(&handler);
  extractor.AddStorage(&storage);
  XmlDocument response;
  if (LoadXmlFile(response, response_file).IsSuccess()) {
    // The first byte picks the target, as the request would: preloaded or not.
    extractor.Extract(response, size > 0 && (data[0] & 1) != 0, /*use_current_cache=*/true,
                      /*process_auto_update=*/false);
  }
  // Every input starts from an empty cache.
  DeleteFolderTree(platform::Utf8ToWide(root + "/user/Mirat"));
  DeleteFolderTree(platform::Utf8ToWide(root + "/common/Mirat"));
  return 0;
}
