#include "tools/tavserver/tavserver_main.h"

#include <iostream>

#include "support/server_support.h"
#include "tools/tavserver/catalog_check.h"
#include "tools/tavserver/command_line.h"
#include "tools/tavserver/message_server.h"

namespace MRTTAV::tavserver {

int TavserverMain(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the blocked signals.
  if (!platform::BlockStopSignals()) {
    std::cerr << "tavserver: cannot set up the stop signals\n";
    return 1;
  }
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  CommandLine command_line;
  std::string error;
  if (!ParseCommandLine(args, &command_line, &error)) {
    std::cerr << "tavserver: " << error << "\n" << kUsage;
    return 1;
  }
  if (command_line.help) {
    std::cout << kUsage;
    return 0;
  }
  const ServerOptions& options = command_line.options;
  std::error_code code;
  if (!options.catalog.empty() && !std::filesystem::is_directory(options.catalog, code)) {
    std::cerr << "tavserver: the catalog folder " << options.catalog.string()
              << " does not exist\n";
    return 1;
  }
  MessageServer server(options);
  for (const std::string& problem : CheckCatalog(server.catalog())) {
    std::cerr << "tavserver: catalog: " << problem << "\n";
  }
  if (!server.Start(&error)) {
    std::cerr << "tavserver: " << error << "\n";
    return 1;
  }
  std::cout << "listening on " << server.BaseUrl() << std::endl;
  platform::WaitForStopSignal();
  server.Stop();
  return 0;
}

}  // namespace MRTTAV::tavserver
