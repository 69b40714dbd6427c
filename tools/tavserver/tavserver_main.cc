#include "tools/tavserver/tavserver_main.h"

#include <iostream>

#include "support/request_gate.h"
#include "support/server_support.h"
#include "tools/common/server_startup.h"
#include "tools/tavserver/answer_signing.h"
#include "tools/tavserver/catalog_check.h"
#include "tools/tavserver/command_line.h"
#include "tools/tavserver/message_server.h"

namespace MRTTAV::tavserver {
namespace {

// What to say when the server would answer every request without messages; empty
// when the catalog has a product. Such a server works, but a newcomer who forgot
// --catalog would otherwise only see empty message caches and wonder why.
std::string EmptyCatalogNotice(Catalog& catalog) {
  if (catalog.folder().empty()) {
    return "tavserver: no --catalog given, so every request is answered without messages; "
           "serve the example with --catalog examples/catalog";
  }
  if (!catalog.ListFolders().empty()) return {};
  return "tavserver: the catalog " + catalog.folder().string() +
         " holds no product folder (<license>_<source>/<language>/messages.xml), so every "
         "request is answered without messages";
}

}  // namespace

int TavserverMain(int argc, char** argv) {
  if (!tools::BlockStopSignalsFor("tavserver", stderr)) return 1;
  // Every connection is a descriptor; the system's default soft limit would cap
  // the clients (slow ones among them) a staging server holds at about a thousand.
  platform::RaiseOpenFileLimit();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!args.empty() && args[0] == "keygen") {
    return RunKeygen(std::vector<std::string>(args.begin() + 1, args.end()), std::cout, std::cerr);
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "tavserver " TAV_VERSION "\n";
    return 0;
  }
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
  if (const std::string notice = EmptyCatalogNotice(server.catalog()); !notice.empty()) {
    std::cerr << notice << "\n";
  }
  std::cout << "listening on " << server.BaseUrl() << std::endl;
  platform::WaitForStopSignal();
  server.Stop();
  return 0;
}

}  // namespace MRTTAV::tavserver
