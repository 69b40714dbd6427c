/*
 * Dispatches one tavreg call. The arguments are parsed into a CommandLine; a wrong call prints the
 * error and the usage to the error stream. A valid call runs the Run function of its operation,
 * whose result becomes the exit code. The argc/argv overload only gathers the arguments and the
 * standard streams for the overload that tests call.
 */
#include "tools/tavreg/tavreg_main.h"

#include <iostream>

#include "tav/platform/text.h"
#include "tools/tavreg/command_line.h"
#include "tools/tavreg/commands.h"

namespace MRTTAV::tavreg {

int TavregMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err) {
  Console console(in, out, err);
  // --version is honoured only as the sole argument.
  if (args.size() == 1 && args[0] == "--version") {
    console.Out(L"tavreg " TAV_VERSION L"\n");
    return 0;
  }
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (!parsed.ok) {
    // The usage shown is the one for the operation the parser recognised before it failed.
    console.Err(parsed.error + L"\n\n" + UsageText(parsed.command.operation));
    return 1;
  }
  const CommandLine& command = parsed.command;
  if (command.help) {
    console.Out(UsageText(command.operation));
    return 0;
  }
  switch (command.operation) {
    case Operation::kQuery:
      return RunQuery(command, console);
    case Operation::kAdd:
      return RunAdd(command, console);
    case Operation::kDelete:
      return RunDelete(command, console);
    case Operation::kExport:
      return RunExport(command, console);
    case Operation::kImport:
      return RunImport(command, console);
    // kNone falls through to exit code 1.
    case Operation::kNone:
      break;
  }
  return 1;
}

int TavregMain(int argc, char** argv) {
  platform::UseEnvironmentLocale();
  std::vector<std::string> args;
  // Starts at 1 to drop the program name.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const int code = TavregMain(args, std::cin, std::cout, std::cerr);
  std::cout.flush();
  return code;
}

}  // namespace MRTTAV::tavreg
