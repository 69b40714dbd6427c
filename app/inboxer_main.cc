#include "app/inboxer_main.h"

#include <exception>
#include <iostream>
#include <string_view>

#include "app/command_line.h"
#include "app/console_text.h"
#include "app/retrieval_driver.h"
#include "app/server_selection.h"
#include "tav/logger.h"
#include "tav/registry.h"
#include "tav/platform/locations.h"
#include "tav/platform/text.h"

namespace MRTTAV {
namespace {

// The message keeps the wording administrators' scripts know from the Windows
// program, whose start-up was the application framework's.
constexpr char kStartupFailed[] = "Fatal Error: MFC initialization failed\n";
constexpr wchar_t kMissingLicense[] = L"Error: /l<license_id> parameter must be specified.";
constexpr wchar_t kMissingSource[] = L"Error: /s<source_id> parameter must be specified.";
constexpr wchar_t kStoppedByExceptionLog[] = L"Inboxer: stopped by an exception: ";
// The program name and 3 to 6 arguments.
constexpr int kMinArgumentCount = 4;
constexpr int kMaxArgumentCount = 7;

// The program's start-up: console text and arguments follow the environment's
// locale, and the program must know where its executable lives (its ini file and
// the product's module folder are there). False when it cannot.
bool StartUp(int argc, char** argv, WStringList& arguments) {
  platform::UseEnvironmentLocale();
  if (platform::ExecutablePath().empty()) return false;
  for (int i = 0; i < argc; ++i) {
    arguments.push_back(platform::NarrowToWide(argv[i] != nullptr ? argv[i] : ""));
  }
  return true;
}

constexpr wchar_t kSelectionFailed[] =
    L"Error: Unable to select the message server - \"MessageServerURL\" under "
    L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Mirat\\Inboxer cannot be stored or read back; "
    L"no server was contacted. Check that the machine registry can be written.";

void PrintHints(std::ostream& err, const WStringList& hints) {
  for (const WStringEx& hint : hints) err << "Inboxer: " << platform::WideToNarrow(hint) << '\n';
  err.flush();
}

// Where the machine registry is and, when its permissions refuse this user, why
// and what to do.
void PrintSelectionFailureHint(std::ostream& err) {
  WStringList hints = RegWriteAccessHint(HKEY_LOCAL_MACHINE);
  if (hints.empty()) {
    hints.push_back(L"the machine registry is " +
                    WStringEx(platform::RegistryDatabasePath(/*local_machine=*/true)) +
                    L"; its permissions let you write it, so the database itself fails "
                    L"(damaged, or a full disk): `tavreg query \"HKLM\\SOFTWARE\\Mirat\\Inboxer\"` "
                    L"says how");
  }
  PrintHints(err, hints);
}

// Selects the server for the run and undoes a one-off selection afterwards. A
// selection the registry does not hold would let the framework talk to whatever
// server it finds there instead: the run stops.
int RunWithServerSelection(const WAppCommandLineInfo& info, ConsoleText& console,
                           std::ostream& err) {
  ScopedServerSelection selection(info);
  if (!selection.ok()) {
    console.WriteLine(kSelectionFailed);
    PrintSelectionFailureHint(err);
    return 1;
  }
  console.WriteLine();
  return RunRetrievalDriver(info, console, RetrievalEnvironment::Default());
}

int Run(int argc, char** argv, ConsoleText& console, std::ostream& err) {
  WStringList arguments;
  if (!StartUp(argc, argv, arguments)) {
    console.WriteRaw(kStartupFailed);
    return 1;
  }
  PrintBanner(console);
  if (argc < kMinArgumentCount || argc > kMaxArgumentCount) {
    PrintUsage(console);
    return 1;
  }
  WAppCommandLineInfo info(console);
  ParseCommandLine(arguments, info);
  const WStringList hints = ArgumentHints(arguments, info);
  if (info.m_strLicenseId.empty() || info.m_strSourceId.empty()) {
    console.WriteLine(info.m_strLicenseId.empty() ? kMissingLicense : kMissingSource);
    PrintHints(err, hints);
    return 1;
  }
  // The run goes on (a missing language fails it later): the hint comes first.
  PrintHints(err, hints);
  return RunWithServerSelection(info, console, err);
}

}  // namespace

int InboxerMain(int argc, char** argv) {
  ConsoleText console(std::cout);
  try {
    return Run(argc, argv, console, std::cerr);
  } catch (const std::exception& failure) {
    // Out of memory is the only thing that throws up to here; the caller still gets
    // the exit code of a failed start, and a one-off server selection was undone on
    // the way out.
    CTAVLogger::Log(kStoppedByExceptionLog + WStringEx::FromUtf8(failure.what()), 0);
    return 1;
  } catch (...) {
    return 1;
  }
}

}  // namespace MRTTAV
