#include "app/retrieval_driver.h"

#include <memory>
#include <vector>

#include "app/inboxer_names.h"
#include "framework/core/message_servers.h"
#include "framework/infra/registry.h"
#include "framework/platform/locations.h"

namespace MRTTAV {
namespace {

constexpr wchar_t kInitError[] = L"Error: Unable to initialize messaging system!";
constexpr wchar_t kNoIniError[] = L"Error: No Ini file to initialise QELD";
constexpr wchar_t kCreateCoreError[] = L"Error: Failed to create TAV!";
constexpr wchar_t kMessageDataError[] = L"Error: Failed to get message data interface!";

// Shutting the messaging system down on every path, early returns included, stops
// the threads it started (its connectivity check runs from CreateCore on) before
// the process exits.
struct ShutdownMessagingSystem {
  void operator()(IMessagingSystem* system) const { system->Shutdown(0); }
};
using MessagingSystemPtr = std::unique_ptr<IMessagingSystem, ShutdownMessagingSystem>;

// Steps from the product context on. Returns the exit code.
int RetrieveForProduct(IMessagingSystem& system, const InboxerIniSettings& settings,
                       const RetrievalEnvironment& environment, ConsoleText& console) {
  ITAVCore* core = system.CreateCore(environment.executable_folder, settings.nlrdllname,
                                     settings.langdir, settings.dllname, settings.registrykey,
                                     settings.dtafilename, settings.productid);
  if (core == nullptr) {
    console.WriteLine(kCreateCoreError);
    return 1;
  }
  IMessageData* messageData = system.GetMessageData();
  if (messageData == nullptr) {
    console.WriteLine(kMessageDataError);
    return 1;
  }
  // NOT BUILT YET: handing the command-line identifiers to the product context as
  // override data, the synchronous retrieval into the language folder and the copy
  // to the destination come with the messaging system facade. Until then a run
  // that gets this far has retrieved nothing, and says so by its exit code.
  return 1;
}

}  // namespace

RetrievalEnvironment RetrievalEnvironment::Default() {
  RetrievalEnvironment environment;
  environment.create_messaging_system = &CreateMessagingSystem;
  environment.executable_folder = platform::ExecutableFolder();
  return environment;
}

WStringEx ReportedServerUrl(const WStringEx& registryKey) {
  std::vector<wchar_t> buffer(kRegistryTextCapacity);
  if (RegReadString(HKEY_LOCAL_MACHINE, registryKey, kMessageServerUrlValue, buffer.data(),
                    buffer.size())) {
    return WStringEx(buffer.data());
  }
  return DefaultMessageServerUrl();
}

void PrintRetrievalReport(ConsoleText& console, const WAppCommandLineInfo& info,
                          const WStringEx& serverUrl) {
  WStringEx heading(L"Retrieving ");
  if (info.m_bPreloaded) heading += L"preloaded ";
  heading += L"messages from ";
  console.WriteLine(heading);
  console.WriteLine(serverUrl);
  console.WriteLine(WStringEx(L"License ID:    ") + info.m_strLicenseId);
  console.WriteLine(WStringEx(L"Source ID:     ") + info.m_strSourceId);
  console.WriteLine(WStringEx(L"Language Code: ") + info.m_strLanguage);
  console.WriteLine();
}

int RunRetrievalDriver(const WAppCommandLineInfo& info, ConsoleText& console,
                       const RetrievalEnvironment& environment) {
  // No per-thread runtime to start first: the framework's XML layer sets itself up.
  MessagingSystemPtr system(
      environment.create_messaging_system ? environment.create_messaging_system() : nullptr);
  if (!system || !system->Init(kConsoleAppContext)) {
    console.WriteLine(kInitError);
    return 1;
  }
  InboxerIniSettings settings;
  settings.langdir = environment.executable_folder;
  if (!ReadInboxerIni(environment.executable_folder, settings, console)) {
    console.WriteLine(kNoIniError);
    return 1;
  }
  PrintRetrievalReport(console, info, ReportedServerUrl(settings.registrykey));
  return RetrieveForProduct(*system, settings, environment, console);
}

}  // namespace MRTTAV
