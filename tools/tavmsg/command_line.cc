#include "tools/tavmsg/command_line.h"

#include <cwctype>

#include "tav/download_jobs.h"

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

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

bool Fail(std::wstring* error, const std::wstring& text) {
  *error = text;
  return false;
}

// The command and its words, once the options are taken out.
bool ParseCommand(const std::vector<std::wstring>& words, Options* options,
                  std::wstring* error) {
  if (words.empty()) return Fail(error, L"no command given");
  const std::wstring& name = words[0];
  const size_t extra = words.size() - 1;
  if (name == L"list") {
    options->command = Command::kList;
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

}  // namespace

bool IdentitySwitch(const std::wstring& argument, Options* options) {
  if (argument.size() < 2 || (argument[0] != L'-' && argument[0] != L'/')) return false;
  if (argument.size() > 2 && argument[1] == L'-') return false;
  const wchar_t letter = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(argument[1])));
  std::wstring* target = nullptr;
  if (letter == L'c') target = &options->license;
  if (letter == L's') target = &options->source;
  if (letter == L'l') target = &options->language;
  if (target == nullptr || argument.size() == 2) return false;
  *target = Lower(argument.substr(2));
  return true;
}

const char* UsageText() { return kUsage; }

bool ParseOptions(const std::vector<std::wstring>& arguments, Options* options,
                  std::wstring* error) {
  std::vector<std::wstring> words;
  bool popup = false;
  bool bubble = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    // An expression is taken as it stands: it may begin with "/" or "-".
    if (words.size() == 1 && words[0] == L"eval") {
      words.push_back(argument);
      continue;
    }
    auto value = [&](std::wstring* target) {
      if (i + 1 >= arguments.size()) return Fail(error, argument + L" needs a value");
      *target = arguments[++i];
      return true;
    };
    if (argument == L"-h" || argument == L"--help" || argument == L"/?") {
      options->help = true;
    } else if (argument == L"--version") {
      options->version = true;
    } else if (argument == L"--json") {
      options->json = true;
    } else if (argument == L"--preloaded") {
      options->preloaded = true;
    } else if (argument == L"--popup") {
      popup = true;
    } else if (argument == L"--bubble") {
      bubble = true;
    } else if (argument == L"--type") {
      if (!value(&options->type)) return false;
    } else if (argument == L"--ini") {
      if (!value(&options->ini_file)) return false;
    } else if (argument == L"--registry-key") {
      if (!value(&options->registry_key)) return false;
    } else if (argument == L"--contexts") {
      if (!value(&options->contexts)) return false;
    } else if (IdentitySwitch(argument, options)) {
      continue;
    } else if (argument.size() > 1 && argument[0] == L'-') {
      return Fail(error, L"unknown option: " + argument);
    } else {
      words.push_back(argument);
    }
  }
  if (options->help || options->version) return true;
  if (!ParseCommand(words, options, error)) return false;
  const bool list = options->command == Command::kList;
  const bool push = options->command == Command::kPush;
  if ((options->preloaded || !options->type.empty()) && !list) {
    return Fail(error, L"--preloaded and --type belong to list");
  }
  if ((popup || bubble) && !push) return Fail(error, L"--popup and --bubble belong to push");
  if (popup && bubble) return Fail(error, L"--popup and --bubble exclude each other");
  if (popup) options->which = 2;
  if (bubble) options->which = 1;
  return true;
}

}  // namespace MRTTAV::tavmsg
