/*
 * Runs one tavmsg call: parses the arguments, answers help and version without touching the
 * product, opens the product, then hands the system to the runner of the chosen command. Each
 * runner opens the messages cache, gathers its report from the inspector and prints it through
 * Print, as JSON or text. Problems go to the error stream with an exit code. The stream-taking
 * TavmsgMain gets its streams and terminal check from its caller, and the argc overload supplies
 * the process's own.
 */
#include "tools/tavmsg/tavmsg_main.h"

#include <type_traits>

#include "tav/message_inspector.h"
#include "tav/platform/files.h"
#include "tav/platform/programs.h"
#include "tav/platform/text.h"
#include "tools/common/json.h"
#include "tools/common/product.h"
#include "tools/tavmsg/command_line.h"
#include "tools/tavmsg/reports.h"

namespace MRTTAV::tavmsg {
namespace {

struct Output {
  std::FILE* out;
  std::FILE* err;
  bool json;
  bool table;
};

// Every error line starts with "tavmsg: "; the code passed in is returned so callers can write
// return Fail(...).
int Fail(const Output& output, int code, const std::wstring& text) {
  std::fprintf(output.err, "tavmsg: %s\n", platform::WideToUtf8(text).c_str());
  return code;
}

// The report as the call asked for it: one JSON document, else text.
template <typename Report>
int Print(const Output& output, const Report& report) {
  std::string text;
  if (output.json) {
    text = tools::JsonDocument(ReportJson(report));
  } else if constexpr (std::is_same_v<Report, ListReport>) {
    text = ReportText(report, output.table);
  } else {
    text = ReportText(report);
  }
  std::fputs(text.c_str(), output.out);
  return kExitAnswered;
}

// The folder is named only when the cache reported one.
int NoCache(const Output& output, const InspectedCache& cache) {
  return Fail(output, kExitNotFound,
              L"no messages cache" + (cache.folder.empty() ? std::wstring()
                                                           : L" in " + cache.folder) +
                  L": run Inboxer for this product first, or check -c, -s and -l");
}

int RunList(IMessagingSystem& system, const Options& options, const Output& output) {
  ListReport report;
  // preloaded is passed through only by list; the other commands always open with false.
  if (!OpenInspectedCache(system, options.preloaded, report.cache)) {
    return NoCache(output, report.cache);
  }
  report.messages = InspectMessages(system, options.type, options.contexts);
  return Print(output, report);
}

int RunWhy(IMessagingSystem& system, const Options& options, const Output& output) {
  WhyReport report;
  if (!OpenInspectedCache(system, false, report.cache)) return NoCache(output, report.cache);
  std::optional<InspectedMessage> message =
      InspectMessage(system, options.argument, options.contexts);
  if (!message) {
    return Fail(output, kExitNotFound,
                L"no message \"" + options.argument + L"\" in " + report.cache.folder);
  }
  report.message = std::move(*message);
  const int type = report.message.push_display_type;
  // Only bubble (1) and popup (2) messages take part in a push choice.
  if (type == 1 || type == 2) {
    // The choice this message takes part in: a popup at its own trigger's phase,
    // a bubble at launch.
    const bool at_exit = WStringEx(report.message.trigger).EqualsNoCase(L"exit");
    // A popup whose trigger is "exit" in any case is checked at the exit phase (1), any other at
    // launch (0); bubbles always at launch, asking for bubbles only. For example a popup with
    // trigger "Exit" gives phase 1 and which 2.
    report.push = InspectPushChoice(system, type == 2 && at_exit ? 1 : 0, type == 2 ? 2 : 1);
  }
  return Print(output, report);
}

int RunPush(IMessagingSystem& system, const Options& options, const Output& output) {
  PushReport report;
  if (!OpenInspectedCache(system, false, report.cache)) return NoCache(output, report.cache);
  report.push = InspectPushChoice(system, options.phase, options.which);
  return Print(output, report);
}

int RunEval(IMessagingSystem& system, const Options& options, const Output& output) {
  // The condition documents are refreshed on the way; a missing cache does not matter.
  InspectedCache cache;
  // Its result is ignored: eval answers even without a cache.
  OpenInspectedCache(system, false, cache);
  const EvalReport report{options.argument, InspectCondition(system, options.argument)};
  return Print(output, report);
}

int RunJobs(IMessagingSystem& system, const Options& options, const Output& output) {
  JobsReport report;
  if (options.command == Command::kJobsTrigger) {
    // The scan asks the messages document whether each job's message still applies.
    InspectedCache cache;
    OpenInspectedCache(system, false, cache);
    report.trigger = options.trigger;
    report.result = system.ProcessPendingDownloadJobs(options.trigger);
  }
  // Jobs are listed after any processing, so the report shows their state afterwards.
  report.jobs = InspectDownloadJobs(system);
  return Print(output, report);
}

}  // namespace

int TavmsgMain(const std::vector<std::wstring>& arguments, std::FILE* out, std::FILE* err,
               bool table) {
  Options options;
  std::wstring error;
  if (!ParseOptions(arguments, &options, &error)) {
    std::fprintf(err, "tavmsg: %s\n\n%s", platform::WideToUtf8(error).c_str(), UsageText());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(UsageText(), out);
    return kExitAnswered;
  }
  if (options.version) {
    std::fputs("tavmsg " TAV_VERSION "\n", out);
    return kExitAnswered;
  }
  const Output output{out, err, options.json, table};
  platform::StatusOr<tools::SystemPtr> opened = tools::OpenProduct(options.product);
  if (!opened.ok()) {
    return Fail(output, kExitNotFound,
                L"cannot open the product: " + platform::Utf8ToWide(opened.status().message()));
  }
  tools::SystemPtr system = std::move(opened).value();
  switch (options.command) {
    case Command::kList:
      return RunList(*system, options, output);
    case Command::kWhy:
      return RunWhy(*system, options, output);
    case Command::kPush:
      return RunPush(*system, options, output);
    case Command::kEval:
      return RunEval(*system, options, output);
    case Command::kJobs:
    case Command::kJobsTrigger:
      return RunJobs(*system, options, output);
    // kNone and any unlisted value end in the usage exit code.
    case Command::kNone:
      break;
  }
  return kExitUsage;
}

int TavmsgMain(int argc, char** argv) {
  platform::UseEnvironmentLocale();
  std::vector<std::wstring> arguments;
  // argv[0] is skipped; each argument is converted from the native form to wide text.
  for (int i = 1; i < argc; ++i) arguments.push_back(platform::FromNativePath(argv[i]));
  // Tables are used only when standard output is a terminal.
  const int code = TavmsgMain(arguments, stdout, stderr, platform::StandardOutputIsTerminal());
  std::fflush(stdout);
  return code;
}

}  // namespace MRTTAV::tavmsg
