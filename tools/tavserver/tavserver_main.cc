#include "tools/tavserver/tavserver_main.h"

#include <iostream>

#include "support/request_gate.h"
#include "support/server_support.h"
#include "tools/common/server_startup.h"
#include "tools/tavserver/answer_signing.h"
#include "tools/tavserver/catalog_check.h"
#include "tools/tavserver/command_line.h"
#include "tools/tavserver/message_server.h"
#include "tools/tavserver/report_command.h"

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
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // A report and keygen end by themselves and keep the default signals.
  if (!args.empty() && args[0] == "report") {
    return ReportMain(std::vector<std::string>(args.begin() + 1, args.end()), std::cout,
                     std::cerr);
  }
  if (!args.empty() && args[0] == "keygen") {
    return RunKeygen(std::vector<std::string>(args.begin() + 1, args.end()), std::cout, std::cerr);
  }
  if (!tools::BlockStopSignalsFor("tavserver", stderr)) return 1;
  if (!platform::BlockReloadSignal()) {
    std::cerr << "tavserver: cannot block SIGHUP, which reloads the catalog\n";
    return 1;
  }
  // Every connection is a descriptor; the system's default soft limit would cap
  // the clients (slow ones among them) a staging server holds at about a thousand.
  platform::RaiseOpenFileLimit();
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
  if (!server.tracking_notice().empty()) {
    std::cerr << server.tracking_notice() << "\n";
  } else if (server.tracking_store() == nullptr) {
    std::cerr << "tavserver: tracking is kept nowhere without --catalog or --database, so "
                 "clients are told to keep their counts\n";
  }
  std::cout << "listening on " << server.BaseUrl() << std::endl;
  while (true) {
    const int signal_number = platform::WaitForStopOrReloadSignal();
    if (!platform::IsReloadSignal(signal_number)) break;
    server.Reload();
    for (const std::string& problem : CheckCatalog(server.catalog())) {
      std::cerr << "tavserver: catalog: " << problem << "\n";
    }
    std::cerr << "tavserver: catalog reloaded\n";
  }
  server.Stop();
  return 0;
}

}  // namespace MRTTAV::tavserver
