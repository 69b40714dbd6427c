/*
 * Runs tavcenter in four steps. It reads the options, finds the pages folder and opens the
 * product, with the help and version options answered first. It then builds one local server whose
 * calls "bridge", "command", "presence" and "windows" reach the matching endpoints, and makes the
 * WindowHost the framework's page host. After starting the server it runs push messages, a wizard,
 * or the message center until a stop signal. Every path that gets past starting the server ends in
 * the same teardown, whose order keeps calls from reaching parts that are already gone. The
 * argc/argv form blocks the stop signals before any of this runs.
 */
#include "tools/tavcenter/tavcenter_main.h"

#include <chrono>

#include "support/server_support.h"
#include "tav/platform/files.h"
#include "tav/platform/programs.h"
#include "tav/platform/text.h"
#include "tools/common/product.h"
#include "tools/common/server_startup.h"
#include "tools/tavcenter/bridge_endpoint.h"
#include "tools/tavcenter/center_server.h"
#include "tools/tavcenter/command_endpoint.h"
#include "tools/tavcenter/command_line.h"
#include "tools/tavcenter/page_presence.h"
#include "tools/tavcenter/push_display.h"
#include "tools/tavcenter/stop_signals.h"
#include "tools/tavcenter/ui_lock.h"
#include "tools/tavcenter/ui_resources.h"
#include "tools/tavcenter/window_host.h"
#include "tools/tavcenter/wizard.h"

namespace MRTTAV::tavcenter {
namespace {

constexpr wchar_t kUiFolderName[] = L"TAVUI";
constexpr char kCenterPage[] = "ui/MsgCenter.htm";
constexpr char kWizardPlacement[] = "Wizard";

void Notice(std::FILE* err, const std::wstring& text) {
  std::fprintf(err, "tavcenter: %s\n", platform::WideToUtf8(text).c_str());
}

// A product that no retrieval has filled yet shows an empty centre: say why.
void WarnWithoutCache(const std::wstring& messages_folder, const tools::ProductIdentity& product,
                      std::FILE* err) {
  platform::FileInfo info;
  // The warning is given only when a messages folder is named and GetFileInfo fails for its
  // Messages.xml.
  if (messages_folder.empty() || platform::GetFileInfo(messages_folder + L"/Messages.xml", &info)) {
    return;
  }
  Notice(err, L"the product has no messages yet (no " + messages_folder +
                  L"/Messages.xml): the centre stays empty until Inboxer -c" + product.license +
                  L" -s" + product.source + L" -l" + product.language + L" has retrieved them");
}

int Fail(std::FILE* err, int code, const std::wstring& text) {
  Notice(err, text);
  return code;
}

// The product's pages: --ui, else TAVUI in the product's folder (the ini file's).
bool ChooseUiFolder(const Options& options, std::wstring* folder, std::wstring* error) {
  // --ui wins, and the ini file is read only without it. For example, a product folder "C:/Prod"
  // gives "C:/Prod/TAVUI".
  if (!options.ui_folder.empty()) {
    *folder = options.ui_folder;
  } else {
    const platform::StatusOr<tools::ProductSettings> settings =
        tools::ReadProductSettings(tools::ChooseIniFile(options.product));
    if (!settings.ok()) {
      *error = platform::Utf8ToWide(settings.status().message());
      return false;
    }
    *folder = settings->folder + L"/" + kUiFolderName;
  }
  // This is checked for --ui too, so a wrong folder ends the run before the product is opened.
  if (!platform::IsFolder(*folder)) {
    *error = L"the product's pages are missing: " + *folder +
             L" is no folder (give the pages' folder with --ui FOLDER)";
    return false;
  }
  return true;
}

// Serves until the wizard has ended: its page ends it (Continue, Cancel) or
// goes away, its tab is closed (page_presence.h, as for a push message), or
// SIGINT or SIGTERM comes. A browser may keep a tab open that its page asked to
// close (one whose frames have navigated): the wizard has ended all the same.
void ServeWizard(WindowHost& windows, PagePresence& presence, std::FILE* err) {
  // A signal and the wizard's end both stop `presence`, so either one returns WaitUntilClosed.
  // Leaving this function destroys `stop`, which joins its thread.
  StopSignals stop([&presence] { presence.Stop(); });
  // When no "Wizard" window is open, nothing is registered, and only the page's presence or a
  // signal ends the wait.
  windows.OnEnd(kWizardPlacement, [&presence] { presence.Stop(); });
  const PresenceTimes times;
  if (presence.WaitUntilClosed(times) == PagePresence::Outcome::kNoneCame) {
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(times.first_visit);
    std::fprintf(err, "tavcenter: the browser showed no wizard page within %lld s; stopping\n",
                 static_cast<long long>(waited.count()));
  }
}

void CloseFrameworkWindows(IMessagingSystem& system) {
  // The four closes run under one UI turn, so no bridge call or page command enters the framework
  // between them.
  UiTurn turn;
  system.CloseMessageArchive();
  system.CloseMessageWindow();
  system.CloseWorkflow();
  system.CloseMessageCenter();
}

}  // namespace

int TavcenterMain(const std::vector<std::wstring>& arguments, std::FILE* out, std::FILE* err) {
  Options options;
  std::wstring error;
  if (!ParseOptions(arguments, &options, &error)) {
    // Fail's code is not used here, because the hint line must follow the error.
    Fail(err, kExitUsage, error);
    std::fputs("Run 'tavcenter --help' for the options.\n", err);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(UsageText(), out);
    // --help and --version are successful runs and exit 0.
    return kExitStopped;
  }
  if (options.version) {
    std::fprintf(out, "tavcenter %s\n", TAV_VERSION);
    return kExitStopped;
  }
  std::wstring ui_folder;
  if (!ChooseUiFolder(options, &ui_folder, &error)) return Fail(err, kExitSetup, error);
  // Before the system, which uses it until it shuts down.
  UiFolderResources resources(ui_folder);
  platform::StatusOr<tools::SystemPtr> opened = tools::OpenProduct(options.product);
  if (!opened.ok()) {
    return Fail(err, kExitSetup, platform::Utf8ToWide(opened.status().message()));
  }
  tools::SystemPtr system = std::move(opened).value();
  IMessageData* data = system->GetMessageData();

  WarnWithoutCache(data->GetMessagesFolder(true), options.product, err);
  CenterServerOptions server_options;
  server_options.port = options.port;
  // The served folders are named "ui", "cache" and "preloaded". A workflow folder is added only
  // when it can be named.
  server_options.folders = {
      {"ui", ui_folder},
      {"cache", data->GetMessagesFolder(true)},
      {"preloaded", data->GetPreloadedMessagesFolder()},
  };
  for (ServedFolder& folder : WorkflowFolders(*data)) {
    server_options.folders.push_back(std::move(folder));
  }
  CenterServer server(std::move(server_options));
  // The bridge factory ignores its string argument and asks the system for a script bridge of the
  // given host.
  BridgeEndpoint bridges(
      [&system](const std::string&, IScriptBridgeHost* host) {
        return system->CreateScriptBridge(host, 0);
      },
      [&server](const std::wstring& path) { return server.UrlOf(path); });
  server.AddCall("bridge", [&bridges](const std::string& body, std::string* answer) {
    return bridges.Call(body, answer);
  });
  CommandEndpoint commands([&system](ITAVHostWindow& window, const WStringEx& message_id,
                                     const WStringEx& page_name) {
    return system->CreateMessagePage(window, message_id, page_name);
  });
  commands.SetAddresses(
      [&server](const std::string& address) { return server.FileUrlOf(address); },
      [&server](const std::string& url) { return server.AddressOfFileUrl(url); });
  server.AddCall("command", [&commands](const std::string& body, std::string* answer) {
    return commands.Call(body, answer);
  });
  PagePresence presence;
  server.AddCall("presence", [&presence](const std::string& body, std::string* answer) {
    return presence.Call(body, answer);
  });
  WindowHost windows(
      commands,
      [&server](const std::wstring& path) {
        const std::string address = server.UrlOf(path);
        // An empty UrlOf (path not served) stays empty, so OpenWindow gets no address and returns
        // null. Otherwise the origin is put before the path, giving a full address.
        return address.empty() ? address : server.Origin() + address;
      },
      [&options, &server](const std::string& url) {
        // Without --open-browser the window's address is not shown, but the "windows" call still
        // lists it.
        if (options.open_browser) {
          platform::OpenWithDesktop(platform::Utf8ToWide(server.LaunchAddress(url)));
        }
      });
  server.AddCall("windows", [&windows](const std::string& body, std::string* answer) {
    return windows.Call(body, answer);
  });
  windows.SetNotice([err](const WStringEx& text) { Notice(err, text); });
  // The framework opens its windows through `windows` and takes pages and texts from `resources`,
  // from here until it is set back to null.
  system->SetPageHost(&windows, &resources);
  std::string failure;
  if (!server.Start(&failure)) return Fail(err, kExitSetup, platform::Utf8ToWide(failure));
  int code = kExitStopped;
  // A push phase of 0 or more runs the push messages; a negative one serves the center or a
  // wizard.
  if (options.push_phase >= 0) {
    PushRun run{*system, server, commands, presence, options.open_browser, PresenceTimes(),
                out, err};
    code = RunPushMessages(options.push_phase, run);
  } else {
    const std::string center = server.BaseUrl() + kCenterPage;
    std::fprintf(out, "tavcenter: message center at %s\n", center.c_str());
    // The flush makes the address visible at once to a caller reading `out` while the server runs.
    std::fflush(out);
    if (!options.workflow.empty()) {
      // The wizard's window goes to the browser as the framework opens it.
      if (OpenWizard(*system, options.workflow, &error)) {
        ServeWizard(windows, presence, err);
      } else {
        // A wizard that cannot be opened still passes through the teardown below before its exit
        // code is returned.
        code = Fail(err, kExitSetup, error);
      }
    } else {
      if (options.open_browser) OpenInBrowser(server.LaunchAddress(center), err);
      // This serves until SIGINT or SIGTERM, which the argc/argv form blocked beforehand.
      platform::WaitForStopSignal();
    }
  }
  // No call runs once the server has stopped; the bridges go before the system.
  // The framework's windows close while their host is there; then open
  // questions and dialogs are answered, so that no request waits for a person.
  CloseFrameworkWindows(*system);
  commands.DropAll();
  server.Stop();
  bridges.DropAll();
  // The page host is cleared last, after the server has stopped and the bridges are gone, because
  // `windows` and `resources` die when this function returns.
  system->SetPageHost(nullptr, nullptr);
  return code;
}

int TavcenterMain(int argc, char** argv) {
  // This must come before any thread starts. If it fails, the program ends with kExitSetup and
  // nothing else runs.
  if (!tools::BlockStopSignalsFor("tavcenter", stderr)) return kExitSetup;
  platform::UseEnvironmentLocale();
  std::vector<std::wstring> arguments;
  // argv[0], the program name, is skipped.
  for (int i = 1; i < argc; ++i) arguments.push_back(platform::FromNativePath(argv[i]));
  const int code = TavcenterMain(arguments, stdout, stderr);
  std::fflush(stdout);
  return code;
}

}  // namespace MRTTAV::tavcenter
