#include "app/retrieval_driver.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/destination_copy.h"
#include "app/failure_diagnosis.h"
#include "app/inboxer_names.h"
#include "app/language_folder_retrieval.h"
#include "app/message_folder_backup.h"
#include "tav/logger.h"
#include "tav/message_servers.h"
#include "tav/override_data.h"
#include "tav/registry.h"
#include "tav/platform/locations.h"
#include "tav/platform/text.h"
#include "tav/registry_names.h"
#include "tav/text_limits.h"

namespace MRTTAV {
namespace {

constexpr wchar_t kInitError[] = L"Error: Unable to initialize messaging system!";
constexpr wchar_t kNoIniError[] = L"Error: No Ini file to initialise QELD";
constexpr wchar_t kCreateCoreError[] = L"Error: Failed to create TAV!";
constexpr wchar_t kMessageDataError[] = L"Error: Failed to get message data interface!";
constexpr wchar_t kRetrievalSucceeded[] = L"Successfully retrieved messages.";
constexpr wchar_t kRetrievalFailedPrefix[] = L"Error: Message retrieval failed - ";
constexpr wchar_t kCopyFailedPrefix[] = L"Error: Failed to copy messages to ";

// Shutting the messaging system down on every path, early returns included, stops
// the threads it started (its connectivity check runs from CreateCore on) before
// the process exits.
struct ShutdownMessagingSystem {
  void operator()(IMessagingSystem* system) const { system->Shutdown(0); }
};
using MessagingSystemPtr = std::unique_ptr<IMessagingSystem, ShutdownMessagingSystem>;

// The retrieval step's outcome, kept for after the shutdown.
struct RetrievalOutcome {
  CMsgStatus status;
  WStringEx folder;  // the language folder retrieved into
};

// From here on every value the product context derives from license, source or
// language uses the command line's identifiers, the cache folders included.
void PrepareRetrieval(IMessagingSystem& system, ITAVCore& core, IMessageData& message_data,
                      const WAppCommandLineInfo& info) {
  WOverideData overrides;
  overrides.SetLicense(info.m_strLicenseId);
  overrides.SetSourceID(info.m_strSourceId);
  overrides.SetLangCode(info.m_strLanguage);
  core.SetOverrideData(overrides);
  message_data.RefreshProductManifest();
  message_data.SetAutoRetrieve(false);
  system.StartMessaging(0, 1, 0);
}

// The language folder above the caches the retrieval writes; empty when the
// identifiers name no cache folder.
WStringEx ChosenMessageFolder(IMessageData& message_data, bool preloaded) {
  const WStringEx messages =
      preloaded ? message_data.GetPreloadedMessagesFolder() : message_data.GetMessagesFolder(true);
  return messages.empty() ? WStringEx() : WithoutLastTwoComponents(messages);
}

// Steps from the product context to the retrieval. Returns the exit code of an
// early failure, or nothing when the retrieval step was reached (`outcome`).
std::optional<int> RetrieveForProduct(IMessagingSystem& system, const InboxerIniSettings& settings,
                                      const WAppCommandLineInfo& info,
                                      const RetrievalEnvironment& environment,
                                      ConsoleText& console, RetrievalOutcome& outcome) {
  ITAVCore* core = system.CreateCore(environment.executable_folder, settings.nlrdllname,
                                     settings.langdir, settings.dllname, settings.registrykey,
                                     settings.dtafilename, settings.productid);
  if (core == nullptr) {
    console.WriteLine(kCreateCoreError);
    return 1;
  }
  IMessageData* message_data = system.GetMessageData();
  if (message_data == nullptr) {
    console.WriteLine(kMessageDataError);
    return 1;
  }
  PrepareRetrieval(system, *core, *message_data, info);
  outcome.folder = ChosenMessageFolder(*message_data, info.m_bPreloaded);
  // A killed run's leftovers go first, whether or not this run retrieves: an
  // offline run must not leave the partial folder in use and the good one hidden.
  RecoverLanguageFolder(outcome.folder);
  outcome.status.Set(CMsgStatus::kNoResponse);
  // Offline, nothing is moved or retrieved: the status stays "no response".
  if (outcome.folder.empty() || system.IsOnline()) {
    outcome.status = RetrieveIntoLanguageFolder(*message_data, outcome.folder, info.m_bPreloaded);
  }
  return std::nullopt;
}

// After the shutdown: the copy and the last line. Callers rely on exit code 0
// after every run that got this far, so the line is what tells the outcome; true
// when it is the success line.
bool FinishRun(const RetrievalOutcome& outcome, const WAppCommandLineInfo& info,
               ConsoleText& console, std::ostream* diagnostics) {
  if (!outcome.status.IsSuccess()) {
    console.WriteLine(kRetrievalFailedPrefix + outcome.status.GetText());
    if (diagnostics != nullptr) PrintFailureDiagnosis(*diagnostics, CTAVLogger::GetLogFilePath());
    return false;
  }
  if (!info.m_strDestination.empty()) {
    const platform::Status copied =
        CopyToDestination(outcome.folder, info.m_strDestination, info.m_strLanguage);
    if (!copied.ok()) {
      const WStringEx line =
          kCopyFailedPrefix + DestinationLanguageFolder(info.m_strDestination, info.m_strLanguage);
      console.WriteLine(line);
      CTAVLogger::Log(line + L": " + WStringEx::FromUtf8(copied.message()), 0);
    }
  }
  console.WriteLine(kRetrievalSucceeded);
  return true;
}

}  // namespace

RetrievalEnvironment RetrievalEnvironment::Default() {
  RetrievalEnvironment environment;
  environment.create_messaging_system = &CreateMessagingSystem;
  environment.executable_folder = platform::ExecutableFolder();
  environment.diagnostics = &std::cerr;
  const char* exit_choice = std::getenv(kFailedRunExitVariable);
  environment.failed_retrieval_exits_1 = exit_choice != nullptr && std::string_view(exit_choice) == "1";
  return environment;
}

WStringEx ReportedServerUrl(const WStringEx& registry_key) {
  std::vector<wchar_t> buffer(kTextCapacity);
  if (RegReadString(HKEY_LOCAL_MACHINE, registry_key, kMessageServerUrlValue, buffer.data(),
                    buffer.size())) {
    return WStringEx(buffer.data());
  }
  return DefaultMessageServerUrl();
}

void PrintRetrievalReport(ConsoleText& console, const WAppCommandLineInfo& info,
                          const WStringEx& server_url) {
  WStringEx heading(L"Retrieving ");
  if (info.m_bPreloaded) heading += L"preloaded ";
  heading += L"messages from ";
  console.WriteLine(heading);
  console.WriteLine(server_url);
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
  WStringEx why;
  if (!ReadInboxerIni(environment.executable_folder, settings, console, &why)) {
    console.WriteLine(kNoIniError);
    if (environment.diagnostics != nullptr) {
      *environment.diagnostics << "Inboxer: looked for " << platform::WideToNarrow(why)
                               << "\nInboxer: Inboxer reads Inboxer.ini from its own folder; "
                                  "copy one there, such as examples/Inboxer.ini of the source "
                                  "tree\n";
      environment.diagnostics->flush();
    }
    return 1;
  }
  PrintRetrievalReport(console, info, ReportedServerUrl(settings.registrykey));
  RetrievalOutcome outcome;
  if (std::optional<int> code =
          RetrieveForProduct(*system, settings, info, environment, console, outcome)) {
    return *code;
  }
  system.reset();  // Shutdown: the framework's threads end before the copy.
  const bool succeeded = FinishRun(outcome, info, console, environment.diagnostics);
  return succeeded || !environment.failed_retrieval_exits_1 ? 0 : 1;
}

}  // namespace MRTTAV
