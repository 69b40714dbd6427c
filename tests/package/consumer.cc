// A hosting product in a few lines, built against the installed libtav only (its
// headers and its pkg-config file or CMake package): one retrieval of the messages
// of license 1111, source 2222, in English, from the server named on the command
// line. Prints the status and the number of messages the cache then holds; exits
// with 0 only when the retrieval succeeded and brought messages.
#include <cstdio>
#include <memory>

#include "tav/messaging_system.h"
#include "tav/override_data.h"
#include "tav/platform/text.h"
#include "tav/registry.h"
#include "tav/registry_names.h"

using namespace MRTTAV;

namespace {

struct Shutdown {
  void operator()(IMessagingSystem* system) const { system->Shutdown(0); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer SERVER_URL\n");
    return 2;
  }
  const WStringEx product_key = L"SOFTWARE\\Mirat\\Consumer";
  // The product context reads its server from the product's key.
  RegWriteString(HKEY_CURRENT_USER, product_key, kMessageServerUrlValue,
                 platform::NarrowToWide(argv[1]));

  std::unique_ptr<IMessagingSystem, Shutdown> system(CreateMessagingSystem());
  if (!system || !system->Init(L"Consumer")) {
    std::fprintf(stderr, "consumer: the messaging system did not start\n");
    return 1;
  }
  ITAVCore* core = system->CreateCore(L".", L"", L".", L"", product_key, L"", L"Consumer");
  IMessageData* data = system->GetMessageData();
  if (core == nullptr || data == nullptr) {
    std::fprintf(stderr, "consumer: no product context\n");
    return 1;
  }
  WOverideData overrides;
  overrides.SetLicense(L"1111");
  overrides.SetSourceID(L"2222");
  overrides.SetLangCode(L"en");
  core->SetOverrideData(overrides);
  data->RefreshProductManifest();
  data->SetAutoRetrieve(false);
  system->StartMessaging(0, 1, 0);

  // Into the current cache, as a console run does, so that the count reads it.
  const CMsgStatus status = data->RetrieveMessages(/*preloaded=*/false, /*use_current_cache=*/true,
                                                   /*switch_cache=*/false, /*reset_timestamp=*/true,
                                                   /*process_auto_update=*/false);
  data->LoadMessagesDocument();
  const int messages = data->CountMessages(L"", false, L"");
  std::printf("status %d: %s\nmessages %d\n", status.GetCode(),
              platform::WideToNarrow(status.GetText()).c_str(), messages);
  return status.IsSuccess() && messages > 0 ? 0 : 1;
}
