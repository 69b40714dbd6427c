// The retrieval run of Inboxer, after its command line is accepted and the server
// is selected: create the messaging system, read Inboxer.ini, print the report,
// create the product context, retrieve, shut down and copy the result.
#pragma once

#include <functional>
#include <ostream>

#include "app/command_line.h"
#include "app/console_text.h"
#include "app/ini_file.h"
#include "tav/messaging_system.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// What the run takes from its surroundings; tests put a fake messaging system and a
// folder of their own here.
// The environment variable whose value "1" makes a failed retrieval exit with 1.
inline constexpr char kFailedRunExitVariable[] = "INBOXER_FAILED_RUN_EXIT";

struct RetrievalEnvironment {
  // Creates the messaging system; nullptr when it cannot.
  std::function<IMessagingSystem*()> create_messaging_system;
  // Folder of the running executable, without trailing slash: where Inboxer.ini is,
  // the product's module folder and the default language folder.
  WStringEx executable_folder;
  // Where a failed run says which log file it wrote and what that log recorded
  // (failure_diagnosis.h); nullptr says nothing.
  std::ostream* diagnostics = nullptr;
  // Whether a failed retrieval exits with 1 instead of 0: the opt-in of a caller
  // that wants the outcome in the exit code (a service manager).
  bool failed_retrieval_exits_1 = false;

  // The real framework, the real executable folder and standard error; a failed
  // retrieval exits with 1 when INBOXER_FAILED_RUN_EXIT is "1" (kFailedRunExitVariable).
  static RetrievalEnvironment Default();
};

// The URL the report shows: "MessageServerURL" under HKEY_LOCAL_MACHINE\`registry_key`
// when it is set (and shorter than 260 characters), else the Production URL. Only
// displayed: the framework finds its URL itself.
WStringEx ReportedServerUrl(const WStringEx& registry_key);

// The report before the retrieval:
//   "Retrieving [preloaded ]messages from ", the URL, the license, source and
//   language lines, and an empty line.
void PrintRetrievalReport(ConsoleText& console, const WAppCommandLineInfo& info,
                          const WStringEx& server_url);

// Runs once and returns the exit code.
//
// 1, with an error line, when the messaging system, the ini file, the product
// context or the message-data interface is missing. Otherwise the command line's
// license, source and language override the product's, background retrieval is
// switched off, and, when the server is reachable, one retrieval runs into the
// language folder above the current cache (or above the preloaded cache with -p),
// which comes back as it was after a failure (language_folder_retrieval.h). After
// the shutdown:
//   status 0:  with -d, the language folder is copied to <destination>/<language>
//              ("Error: Failed to copy messages to <target>" when that fails);
//              then "Successfully retrieved messages.";
//   otherwise: "Error: Message retrieval failed - " and the status's text
//              (offline: "No response from server"); nothing is copied; then
//              the log file and the reasons it recorded go to `diagnostics`.
// Either way the exit code is 0: callers rely on it after every run that got as far
// as the retrieval; only `failed_retrieval_exits_1` makes a failed one exit with 1.
//
// The messaging system is shut down on every path once it exists.
int RunRetrievalDriver(const WAppCommandLineInfo& info, ConsoleText& console,
                       const RetrievalEnvironment& environment);

}  // namespace MRTTAV
