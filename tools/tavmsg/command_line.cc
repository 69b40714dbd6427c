/*
 * Turns tavmsg's arguments into Options in three passes. CLI11 takes the flags and named options.
 * SortLeftArguments splits what remains into command words and product identity switches.
 * ParseCommand then checks the command and the number of its words. ParseOptions finally rejects
 * list-only and push-only options used with another command. Help and version return before the
 * command check, so they need no command. Each failed check here returns false through Fail with
 * its message in error.
 */
#include "tools/tavmsg/command_line.h"

#include "tav/download_jobs.h"
#include "tav/platform/text.h"
#include "tools/common/command_line.h"

namespace MRTTAV::tavmsg {
namespace {

constexpr char kUsage[] =
    "Usage: tavmsg [OPTIONS] COMMAND [ARGUMENTS]\n"
    "\n"
    "Why a cached message shows or not, and the product's download jobs, on the\n"
    "framework's own decisions. Nothing but 'jobs trigger' changes anything.\n"
    "\n"
    "Commands:\n"
    "  list [--preloaded] [--type T]  every cached message with its decision\n"
    "  why ID                         the whole decision for one message, rule by rule\n"
    "  eval \"EXPRESSION\"              a condition against the live product\n"
    "  push launch|exit|other [--popup|--bubble]\n"
    "                                 the push message that would be shown now\n"
    "  jobs                           the product's download jobs\n"
    "  jobs trigger launch|exit|logon re-examine the pending jobs at that trigger\n"
    "\n"
    "Options:\n"
    "  -c<license> -s<source> -l<language>\n"
    "                       the product's identity, as Inboxer takes it\n"
    "  --ini FILE           Inboxer.ini of the product (default: beside tavmsg,\n"
    "                       else ../lib/tav/Inboxer.ini)\n"
    "  --registry-key KEY   the product's registry key instead of the ini file's\n"
    "  --contexts IDS       the contexts asked for (comma-separated) by list and why\n"
    "  --json               one JSON document instead of text\n"
    "  -h, --help, /?       this text\n"
    "  --version            the version\n"
    "\n"
    "Exit codes: 0 answered, 1 not found (no such message, no cache), 2 wrong call.\n";

// Lets a check set the message and fail in a single return statement.
bool Fail(std::wstring* error, const std::wstring& text) {
  *error = text;
  return false;
}

// The command and its words, once the options are taken out.
bool ParseCommand(const std::vector<std::wstring>& words, Options* options,
                  std::wstring* error) {
  if (words.empty()) return Fail(error, L"no command given");
  const std::wstring& name = words[0];
  // Cannot underflow: an empty list has returned already.
  const size_t extra = words.size() - 1;
  if (name == L"list") {
    options->command = Command::kList;
    // words[1] exists here because extra is at least one.
    if (extra != 0) return Fail(error, L"list takes no argument: " + words[1]);
  } else if (name == L"why") {
    options->command = Command::kWhy;
    if (extra != 1) return Fail(error, L"why takes one message id");
    options->argument = words[1];
  } else if (name == L"eval") {
    options->command = Command::kEval;
    if (extra != 1) return Fail(error, L"eval takes one expression (quote it)");
    options->argument = words[1];
  } else if (name == L"push") {
    options->command = Command::kPush;
    if (extra != 1) return Fail(error, L"push takes launch, exit or other");
    if (words[1] == L"launch") {
      options->phase = 0;
    } else if (words[1] == L"exit") {
      options->phase = 1;
    } else if (words[1] == L"other") {
      options->phase = 2;
    } else {
      return Fail(error, L"push takes launch, exit or other, not " + words[1]);
    }
  } else if (name == L"jobs") {
    options->command = Command::kJobs;
    // Bare "jobs" stays kJobs. Otherwise it needs exactly "trigger" and one word: "jobs trigger
    // exit" gives kJobsTrigger with kTriggerAppExit, while "jobs trigger" or "jobs list" fails.
    if (extra == 0) return true;
    if (words[1] != L"trigger" || extra != 2) {
      return Fail(error, L"jobs takes nothing, or trigger launch|exit|logon");
    }
    options->command = Command::kJobsTrigger;
    if (words[2] == L"launch") {
      options->trigger = kTriggerAppLaunch;
    } else if (words[2] == L"exit") {
      options->trigger = kTriggerAppExit;
    } else if (words[2] == L"logon") {
      options->trigger = kTriggerLogon;
    } else {
      return Fail(error, L"jobs trigger takes launch, exit or logon, not " + words[2]);
    }
  } else {
    return Fail(error, L"unknown command: " + name);
  }
  return true;
}

// The words CLI11 left, in order: the command and its words, and Inboxer's
// identity switches. An expression is taken as it stands: it may begin with "/"
// or "-".
bool SortLeftArguments(const std::vector<std::wstring>& left, Options* options,
                       std::vector<std::wstring>* words, std::wstring* error) {
  for (const std::wstring& argument : left) {
    // Only the argument right after a lone "eval" is taken whatever it looks like, so "eval -x"
    // keeps "-x" as the expression. Once words holds two entries, later arguments go through the
    // usual checks again.
    if (words->size() == 1 && (*words)[0] == L"eval") {
      words->push_back(argument);
    } else if (tools::TakeIdentitySwitch(argument, &options->product)) {
      continue;
    } else if (argument.size() > 1 && argument[0] == L'-') {
      return Fail(error, L"unknown option: " + argument);
    } else {
      words->push_back(argument);
    }
  }
  return true;
}

}  // namespace

const char* UsageText() { return kUsage; }

bool ParseOptions(const std::vector<std::wstring>& arguments, Options* options,
                  std::wstring* error) {
  bool popup = false;
  bool bubble = false;
  CLI::App app;
  tools::PrepareApp(app, &options->help);
  app.add_flag("--version", options->version);
  app.add_flag("--json", options->json);
  app.add_flag("--preloaded", options->preloaded);
  app.add_flag("--popup", popup);
  app.add_flag("--bubble", bubble);
  tools::AddWideOption(app, "--type", &options->type);
  tools::AddProductOptions(app, &options->product);
  tools::AddWideOption(app, "--contexts", &options->contexts);
  std::vector<std::wstring> left;
  std::vector<std::wstring> words;
  // left receives whatever CLI11 did not consume, in order, for the passes below.
  if (!tools::ParseArguments(app, arguments, &left, error)) return false;
  if (!SortLeftArguments(left, options, &words, error)) return false;
  if (options->help || options->version) return true;
  if (!ParseCommand(words, options, error)) return false;
  const bool list = options->command == Command::kList;
  const bool push = options->command == Command::kPush;
  // For example, "why ID --type T" fails here even though CLI11 accepted the option.
  if ((options->preloaded || !options->type.empty()) && !list) {
    return Fail(error, L"--preloaded and --type belong to list");
  }
  if ((popup || bubble) && !push) return Fail(error, L"--popup and --bubble belong to push");
  // Giving both is refused, since which can hold only one of them; with neither, which keeps its
  // default.
  if (popup && bubble) return Fail(error, L"--popup and --bubble exclude each other");
  if (popup) options->which = 2;
  if (bubble) options->which = 1;
  return true;
}

}  // namespace MRTTAV::tavmsg
