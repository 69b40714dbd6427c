/*
 * Parses tavcenter's arguments into Options with a CLI::App and then checks them. The shared tools
 * helpers handle the help, product and wide-string options. Leftover arguments must be product
 * identity switches, and the port and the push or workflow choices are checked after parsing.
 */
#include "tools/tavcenter/command_line.h"

#include <cwctype>

#include "tav/platform/text.h"
#include "tools/common/command_line.h"

namespace MRTTAV::tavcenter {
namespace {

constexpr char kUsage[] =
    "Usage: tavcenter [OPTIONS]\n"
    "\n"
    "Serves a product's message pages and its message cache to the user's browser,\n"
    "on 127.0.0.1 only, behind a secret made for this run, and opens the message\n"
    "center there. Runs until interrupted (Ctrl+C or SIGTERM).\n"
    "\n"
    "With --launch or --exit it shows instead the push message due at the product's\n"
    "launch or exit: a popup opens in the browser, a bubble becomes a desktop\n"
    "notification; it serves while the message's page is open, then ends.\n"
    "\n"
    "Options:\n"
    "  -c<license> -s<source> -l<language>\n"
    "                       the product's identity, as Inboxer takes it\n"
    "  --ini FILE           Inboxer.ini of the product (default: beside tavcenter,\n"
    "                       else ../lib/tav/Inboxer.ini)\n"
    "  --registry-key KEY   the product's registry key instead of the ini file's\n"
    "  --ui FOLDER          the product's pages (default: TAVUI beside the ini file)\n"
    "  --port N             the port on 127.0.0.1 (default: one the system chooses)\n"
    "  --no-browser         print the message center's address, open no browser\n"
    "  --launch             show the push message of the product's launch\n"
    "  --exit               show the push message of the product's exit\n"
    "  --workflow NAME      open the wizard of workflow NAME instead of the center\n"
    "  -h, --help, /?       this text\n"
    "  --version            the version\n"
    "\n"
    "Exit codes: 0 stopped, 1 the product or the server could not be set up,\n"
    "2 wrong call.\n";

bool Fail(std::wstring* error, const std::wstring& text) {
  *error = text;
  return false;
}

// At most five digits are accepted, so the value cannot overflow an int before the 65535 check.
// For example, "080" gives 80, "99999" is refused, and "0" is allowed and means a port the system
// chooses.
bool ParsePort(const std::wstring& text, int* port) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (wchar_t c : text) {
    if (!std::iswdigit(static_cast<wint_t>(c))) return false;
    value = value * 10 + (c - L'0');
  }
  if (value > 65535) return false;
  *port = value;
  return true;
}

}  // namespace

const char* UsageText() { return kUsage; }

bool ParseOptions(const std::vector<std::wstring>& arguments, Options* options,
                  std::wstring* error) {
  bool launch = false;
  bool exit = false;
  bool no_browser = false;
  std::string port;
  CLI::App app;
  tools::PrepareApp(app, &options->help);
  app.add_flag("--version", options->version);
  app.add_flag("--no-browser", no_browser);
  app.add_flag("--launch", launch);
  app.add_flag("--exit", exit);
  tools::AddProductOptions(app, &options->product);
  tools::AddWideOption(app, "--ui", &options->ui_folder);
  app.add_option("--port", port);
  tools::AddWideOption(app, "--workflow", &options->workflow);
  std::vector<std::wstring> left;
  // Whatever the parser leaves must be an identity switch such as -c<license>. The first other
  // argument ends parsing, as an unknown option when it starts with '-' or '/' and as a stray
  // argument otherwise.
  if (!tools::ParseArguments(app, arguments, &left, error)) return false;
  for (const std::wstring& argument : left) {
    if (tools::TakeIdentitySwitch(argument, &options->product)) continue;
    if (!argument.empty() && (argument[0] == L'-' || argument[0] == L'/')) {
      return Fail(error, L"unknown option: " + argument);
    }
    return Fail(error, L"tavcenter takes no argument: " + argument);
  }
  // The port is kept as text and checked only when --port was given, so that the error can quote
  // it.
  if (app.count("--port") > 0 && !ParsePort(platform::Utf8ToWide(port), &options->port)) {
    return Fail(error, L"--port takes a number from 0 to 65535, not " + platform::Utf8ToWide(port));
  }
  // --workflow with an empty value is refused rather than read as "the message center".
  if (app.count("--workflow") > 0 && options->workflow.empty()) {
    return Fail(error, L"--workflow needs a workflow's name");
  }
  options->open_browser = !no_browser;
  if (launch && exit) return Fail(error, L"--launch and --exit exclude each other");
  // --launch gives phase 0 and --exit phase 1; with neither, push_phase keeps the value it came in
  // with, -1 by default.
  if (launch || exit) options->push_phase = launch ? 0 : 1;
  // Checked after the launch/exit conflict, so "--launch --exit --workflow x" reports that
  // conflict first.
  if (options->push_phase != -1 && !options->workflow.empty()) {
    return Fail(error, L"--workflow and --launch or --exit exclude each other");
  }
  return true;
}

}  // namespace MRTTAV::tavcenter
