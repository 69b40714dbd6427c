// tavserver's command line:
//   tavserver [--listen ADDR:PORT] [--catalog DIR] [--record DIR] [--database DB]
//             [--report-token-file FILE] [--signing-key FILE]
//   tavserver report ... (report_command.h)
//   tavserver keygen DIR (answer_signing.h)
#pragma once

#include <string>
#include <vector>

#include "tools/tavserver/message_server.h"

namespace MRTTAV::tavserver {

inline constexpr char kUsage[] =
    "usage: tavserver [--listen ADDR:PORT] [--catalog DIR] [--record DIR] [--database DB]\n"
    "                 [--report-token-file FILE] [--signing-key FILE]\n"
    "       tavserver report [--catalog DIR | --database DB] [--format text|csv|json] ...\n"
    "       tavserver keygen DIR\n"
    "\n"
    "  --listen ADDR:PORT  where to listen (default 127.0.0.1:8080); port 0 picks a free port\n"
    "  --catalog DIR       the catalog of messages and content to serve (default: none,\n"
    "                      every request is answered without messages)\n"
    "  --record DIR        keep every request body and tracking part in DIR (this\n"
    "                      instance's own: servers behind a balancer record apart)\n"
    "  --report-token-file FILE\n"
    "                      serve the tracking report at /report to whoever gives the\n"
    "                      token in FILE (its first line) as the password\n"
    "  --database DB       where tracking is kept: a SQLite file, or\n"
    "                      postgresql://USER@HOST:PORT/NAME for a store several servers\n"
    "                      share (default: DIR/data/tracking.db of the catalog)\n"
    "  --signing-key FILE  sign every answer with this Ed25519 private key (PEM), and\n"
    "                      give each download it lists the sha256 of its file\n"
    "  --help              print this text\n"
    "  --version           print the version\n"
    "\n"
    "The server prints \"listening on http://ADDR:PORT\" once it accepts requests and\n"
    "stops on SIGINT or SIGTERM; SIGHUP reads the catalog again. Clients post to\n"
    "/servlet/MessageCenterServer.\n"
    "Tracking is stored before it is acknowledged; \"tavserver report --help\" tells\n"
    "how to read it.\n"
    "\"tavserver keygen DIR\" writes a new key pair for --signing-key into DIR.\n"
    "Example: tavserver --catalog examples/catalog\n";

struct CommandLine {
  ServerOptions options;
  bool help = false;
};

// Reads the arguments after the program name. Each option takes its value as the
// next argument or after "=" (--listen=127.0.0.1:0) and may be given once.
// ADDR is a host name, an IPv4 address or an IPv6 address in brackets
// ([::1]:8080); PORT is 0 to 65535. False, with `error`, for anything else.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* command_line,
                      std::string* error);

}  // namespace MRTTAV::tavserver
