/*
 * Turns the narrow arguments after the program name into a CommandLine. ParseCommandLine matches
 * the first argument against the operation table in any letter case, then scans the whole line for
 * a help request before anything else is checked. Tokenize splits the rest into switches and
 * positionals using only that operation's switch list. Validate then checks the positional count
 * and fills the command through the Apply helpers, each of which writes the error line and returns
 * false at the first problem. The operation stays set in the result even when a later step fails.
 */
#include "tools/tavreg/command_line.h"

#include <map>

#include "tav/platform/text.h"
#include "tav/wstring_ex.h"
#include "tools/tavreg/tavreg_texts.h"
#include "tools/tavreg/value_data.h"

namespace MRTTAV::tavreg {
namespace {

// One switch an operation accepts; with takes_value the argument after it is consumed as its
// value, whatever it looks like.
struct SwitchSpec {
  const wchar_t* name;  // lower case, without the leading "/" or "-"
  bool takes_value;
};

struct OperationSpec {
  Operation operation;
  const wchar_t* name;
  size_t positionals;  // KEY, KEY FILE or FILE
  std::vector<SwitchSpec> switches;
};

// Built once on first use; FindSwitch and ParseCommandLine hand out pointers into it, which stay
// valid for the rest of the run.
const std::vector<OperationSpec>& Operations() {
  static const std::vector<OperationSpec> kOperations = {
      {Operation::kQuery, L"query", 1, {{L"v", true}, {L"ve", false}, {L"s", false}, {L"se", true}}},
      {Operation::kAdd, L"add", 1,
       {{L"v", true}, {L"ve", false}, {L"t", true}, {L"s", true}, {L"d", true}, {L"f", false}}},
      {Operation::kDelete, L"delete", 1, {{L"v", true}, {L"ve", false}, {L"va", false}, {L"f", false}}},
      {Operation::kExport, L"export", 2, {{L"y", false}}},
      {Operation::kImport, L"import", 1, {}},
  };
  return kOperations;
}

// "/x" or "-x" is a switch; "/tmp/a.reg" or "-x.reg" is a file name.
bool IsSwitchToken(const std::string& arg) {
  // A lone "/" or "-" is too short to be a switch and counts as a positional. From index 1 any
  // '/', '\' or '.' makes a path, so "-x.reg" is a file while "/reg:32" is a switch.
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
  return arg.find_first_of("/\\.", 1) == std::string::npos;
}

std::wstring Wide(const std::string& text) { return platform::NarrowToWide(text); }

// The lower-case name of a switch token ("/V" -> "v").
std::wstring SwitchName(const std::string& arg) { return WStringEx(Wide(arg.substr(1))).Lower(); }

// The operation's switch `name`; nullptr when it has none of that name.
const SwitchSpec* FindSwitch(const OperationSpec& spec, const std::wstring& name) {
  for (const SwitchSpec& candidate : spec.switches) {
    if (name == candidate.name) return &candidate;
  }
  return nullptr;
}

std::wstring SyntaxError(const std::wstring& detail) {
  return std::wstring(kInvalidSyntax) + L" " + detail;
}

// Switches as given (lower-case name -> value, empty for a flag) and the positional arguments.
struct Tokens {
  std::map<std::wstring, std::wstring> switches;
  std::vector<std::string> positionals;
};

bool Tokenize(const OperationSpec& spec, const std::vector<std::string>& args, Tokens* tokens,
              std::wstring* error) {
  // Index 0 is the operation name, already matched by the caller.
  for (size_t i = 1; i < args.size(); ++i) {
    if (!IsSwitchToken(args[i])) {
      tokens->positionals.push_back(args[i]);
      continue;
    }
    const std::wstring name = SwitchName(args[i]);
    // Skipped before the lookup, so every operation accepts them and they are never checked for
    // duplicates.
    if (name == L"reg:32" || name == L"reg:64") continue;
    const SwitchSpec* found = FindSwitch(spec, name);
    if (found == nullptr) {
      *error = SyntaxError(L"Unknown switch " + Wide(args[i]) + L".");
      return false;
    }
    // The check uses the lower-case name, so "/V a /v b" is refused as a repeat.
    if (tokens->switches.count(name) != 0) {
      *error = SyntaxError(L"The switch " + Wide(args[i]) + L" is given twice.");
      return false;
    }
    std::wstring value;
    if (found->takes_value) {
      // A value-taking switch as the last argument has nothing to consume; otherwise the next
      // argument is taken verbatim, so "/d /x" makes the data "/x".
      if (i + 1 == args.size()) {
        *error = SyntaxError(L"The switch " + Wide(args[i]) + L" needs a value.");
        return false;
      }
      value = Wide(args[++i]);
    }
    // Flags are stored with an empty value; callers test presence with Has, never the value.
    tokens->switches[name] = value;
  }
  return true;
}

bool Has(const Tokens& tokens, const wchar_t* name) { return tokens.switches.count(name) != 0; }

bool ApplyValueSwitches(const Tokens& tokens, CommandLine* command, std::wstring* error) {
  // The bools add up to the number of these switches present. Only delete lists "va", so for other
  // operations it is never present.
  const int chosen = Has(tokens, L"v") + Has(tokens, L"ve") + Has(tokens, L"va");
  if (chosen > 1) {
    *error = SyntaxError(L"Give only one of /v, /ve and /va.");
    return false;
  }
  if (Has(tokens, L"v")) {
    command->value_name = tokens.switches.at(L"v");
    if (!IsValidValueName(*command->value_name)) {
      *error = SyntaxError(L"The value name is longer than the registry allows.");
      return false;
    }
  }
  // The empty name selects the default value, unlike an unset value_name, which means the key
  // itself.
  if (Has(tokens, L"ve")) command->value_name = L"";
  command->all_values = Has(tokens, L"va");
  return true;
}

bool ApplySeparator(const Tokens& tokens, const wchar_t* name, CommandLine* command,
                    std::wstring* error) {
  if (!Has(tokens, name)) return true;
  const std::wstring& separator = tokens.switches.at(name);
  // An absent switch keeps the two-character default "\0"; a given separator must be exactly one
  // character, so that default cannot be spelled out explicitly.
  if (separator.size() != 1) {
    *error = SyntaxError(L"The separator must be one character.");
    return false;
  }
  command->separator = separator;
  return true;
}

bool ApplyAddSwitches(const Tokens& tokens, CommandLine* command, std::wstring* error) {
  // Reads value_name, so it must run after ApplyValueSwitches; the && chain in Validate keeps that
  // order.
  if ((Has(tokens, L"t") || Has(tokens, L"d") || Has(tokens, L"s")) && !command->value_name) {
    *error = SyntaxError(L"/t, /d and /s need /v NAME or /ve.");
    return false;
  }
  if (Has(tokens, L"t")) {
    const std::optional<uint32_t> type = TypeFromName(tokens.switches.at(L"t"));
    if (!type) {
      *error = SyntaxError(L"Unknown type " + tokens.switches.at(L"t") + L".");
      return false;
    }
    command->type = *type;
  }
  // Stored as given; ParseData interprets it later by type. Without /d it stays unset.
  if (Has(tokens, L"d")) command->data = tokens.switches.at(L"d");
  return ApplySeparator(tokens, L"s", command, error);
}

bool ApplyKey(const std::string& argument, CommandLine* command, std::wstring* error) {
  const std::wstring text = Wide(argument);
  const std::optional<KeyName> key = ParseKeyName(text);
  if (!key) {
    *error = std::wstring(kInvalidKeyName) + L" \"" + text +
             L"\" is not a key of HKLM, HKCU, HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.";
    return false;
  }
  command->key = *key;
  return true;
}

bool Validate(const OperationSpec& spec, const Tokens& tokens, CommandLine* command,
              std::wstring* error) {
  // The count must match exactly; export needs two, the others one.
  if (tokens.positionals.size() != spec.positionals) {
    *error = SyntaxError(tokens.positionals.size() < spec.positionals ? L"An argument is missing."
                                                                      : L"Too many arguments.");
    return false;
  }
  // Each operation's table offers /f or /y, never both.
  command->force = Has(tokens, L"f") || Has(tokens, L"y");
  switch (spec.operation) {
    case Operation::kQuery:
      // "/s" means recurse here but a separator for add; the operation's table decides which.
      command->recurse = Has(tokens, L"s");
      // Short-circuiting leaves the first failure's error in place and skips the later steps.
      return ApplyKey(tokens.positionals[0], command, error) &&
             ApplyValueSwitches(tokens, command, error) &&
             ApplySeparator(tokens, L"se", command, error);
    case Operation::kAdd:
      return ApplyKey(tokens.positionals[0], command, error) &&
             ApplyValueSwitches(tokens, command, error) && ApplyAddSwitches(tokens, command, error);
    case Operation::kDelete:
      if (!ApplyKey(tokens.positionals[0], command, error) ||
          !ApplyValueSwitches(tokens, command, error)) {
        return false;
      }
      // For example "delete HKCU" with no value switch would remove a whole hive, so it is
      // refused.
      if (command->key.IsRoot() && !command->value_name && !command->all_values) {
        *error = std::wstring(kInvalidKeyName) + L" A root key cannot be deleted.";
        return false;
      }
      return true;
    case Operation::kExport:
      command->file = tokens.positionals[1];
      return ApplyKey(tokens.positionals[0], command, error);
    case Operation::kImport:
      command->file = tokens.positionals[0];
      return true;
    // kNone has no table entry, so a spec never carries it; it falls through to false.
    case Operation::kNone:
      break;
  }
  return false;
}

// The ways people ask a program for help: reg's own, and the usual ones elsewhere.
bool IsHelpRequest(const std::string& arg) {
  return arg == "/?" || arg == "-?" || arg == "-h" || arg == "--help";
}

// Help wins over whatever else is on the line, as with reg; only "-h" and "--help"
// right after a switch that takes a value are that value ("/d -h" adds the text -h).
bool AsksForHelp(const OperationSpec& spec, const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    // The argument before the operation name's successor is the name itself, hence i > 1. With
    // "add K /d -h", args[2] is "/d", which takes a value, so "-h" is data; "/?" and "-?" are
    // always help.
    const SwitchSpec* before =
        i > 1 && IsSwitchToken(args[i - 1]) ? FindSwitch(spec, SwitchName(args[i - 1])) : nullptr;
    const bool is_value = before != nullptr && before->takes_value;
    if (args[i] == "/?" || args[i] == "-?" || (!is_value && IsHelpRequest(args[i]))) return true;
  }
  return false;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  // A bare "tavreg" is someone finding out how to use it, not a wrong call.
  if (args.empty() || IsHelpRequest(args[0])) {
    parsed.ok = parsed.command.help = true;
    return parsed;
  }
  const WStringEx first(Wide(args[0]));
  const OperationSpec* spec = nullptr;
  // There is no break; names are unique, so at most one candidate matches.
  for (const OperationSpec& candidate : Operations()) {
    if (first.EqualsNoCase(candidate.name)) spec = &candidate;
  }
  if (spec == nullptr) {
    // The operation is still kNone here, so the caller prints the overview usage.
    parsed.error = SyntaxError(L"Unknown operation " + first + L".");
    return parsed;
  }
  parsed.command.operation = spec->operation;
  // Runs before Tokenize, so "add /bogus /?" gives help rather than an unknown-switch error.
  if (AsksForHelp(*spec, args)) {
    parsed.ok = parsed.command.help = true;
    return parsed;
  }
  Tokens tokens;
  if (!Tokenize(*spec, args, &tokens, &parsed.error)) return parsed;
  parsed.ok = Validate(*spec, tokens, &parsed.command, &parsed.error);
  return parsed;
}

}  // namespace MRTTAV::tavreg
