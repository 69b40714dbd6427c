/*
 * Wraps CLI11 so each tool parses its own command line: no CLI11 help output, and unknown
 * arguments are kept instead of refused. PrepareApp configures the app, AddWideOption and
 * AddProductOptions register options whose UTF-8 values are stored as wide text, and
 * ParseArguments runs the parse and hands back whatever no option took. The wide overload narrows
 * each argument to UTF-8, calls the narrow one, then widens the error or the leftover arguments.
 * PrepareApp is meant to run before options are added and before parsing: its defaults apply only
 * to later options, and the "/?" rewrite relies on the "-h,--help" flag it adds.
 */
#include "tools/common/command_line.h"

#include <algorithm>

#include "tav/platform/text.h"

namespace MRTTAV::tools {
namespace {

constexpr char kWindowsHelp[] = "/?";

// CLI11 names the option first in what it throws: "--port: 1 required TEXT missing".
std::string OptionNamed(const CLI::ParseError& failure) {
  // With no colon in the message, the whole message is returned, so the error still says
  // something.
  const std::string what = failure.what();
  const size_t colon = what.find(':');
  return colon == std::string::npos ? what : what.substr(0, colon);
}

}  // namespace

void PrepareApp(CLI::App& app, bool* help) {
  // Each tool prints its own usage text; CLI11's would differ from the pages.
  app.set_help_flag();
  // Called with no name, both calls drop CLI11's own help options, which frees "-h" and "--help"
  // for the plain flag added below.
  app.set_help_all_flag();
  // Unknown arguments are kept for remaining() instead of raising an error; ParseArguments returns
  // them in `left`.
  app.allow_extras();
  // Set as a default, so it applies only to options added after this call.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_flag("-h,--help", *help);
}

// The callback runs during the parse and converts the value then, so `target` must still exist
// when ParseArguments is called.
CLI::Option* AddWideOption(CLI::App& app, const std::string& name, std::wstring* target) {
  return app.add_option_function<std::string>(
      name, [target](const std::string& value) { *target = platform::Utf8ToWide(value); });
}

void AddProductOptions(CLI::App& app, ProductIdentity* identity) {
  AddWideOption(app, "--ini", &identity->ini_file);
  AddWideOption(app, "--registry-key", &identity->registry_key);
}

bool ParseArguments(CLI::App& app, const std::vector<std::string>& arguments,
                    std::vector<std::string>* left, std::string* error) {
  // CLI11 takes the arguments last first; it knows no "/?", the help of Windows.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  // Only whole arguments equal to "/?" are rewritten; a longer argument that contains it stays as
  // it is.
  std::replace(reversed.begin(), reversed.end(), std::string(kWindowsHelp),
               std::string("--help"));
  try {
    app.parse(reversed);
  } catch (const CLI::ArgumentMismatch& failure) {
    *error = OptionNamed(failure) + " needs a value";
    return false;
  } catch (const CLI::ParseError& failure) {
    *error = failure.what();
    return false;
  }
  *left = app.remaining();
  return true;
}

bool ParseArguments(CLI::App& app, const std::vector<std::wstring>& arguments,
                    std::vector<std::wstring>* left, std::wstring* error) {
  std::vector<std::string> narrow;
  // Every argument is narrowed first, so both overloads share one parse and one error text.
  for (const std::wstring& argument : arguments) narrow.push_back(platform::WideToUtf8(argument));
  std::vector<std::string> rest;
  std::string reason;
  if (!ParseArguments(app, narrow, &rest, &reason)) {
    *error = platform::Utf8ToWide(reason);
    return false;
  }
  // Cleared only on success; on failure `left` keeps whatever it held before.
  left->clear();
  for (const std::string& argument : rest) left->push_back(platform::Utf8ToWide(argument));
  return true;
}

}  // namespace MRTTAV::tools
