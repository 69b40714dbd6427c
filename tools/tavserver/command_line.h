// tavserver's command line:
//   tavserver [--listen ADDR:PORT] [--catalog DIR] [--record DIR] [--signing-key FILE]
//   tavserver keygen DIR
#pragma once

#include <string>
#include <vector>

#include "tools/tavserver/message_server.h"

namespace MRTTAV::tavserver {

inline constexpr char kUsage[] =
    "usage: tavserver [--listen ADDR:PORT] [--catalog DIR] [--record DIR] [--signing-key FILE]\n"
    "       tavserver keygen DIR\n"
    "\n"
    "  --listen ADDR:PORT  where to listen (default 127.0.0.1:8080); port 0 picks a free port\n"
    "  --catalog DIR       the catalog of messages and content to serve (default: none,\n"
    "                      every request is answered without messages)\n"
    "  --record DIR        keep every request body and tracking part in DIR\n"
    "  --signing-key FILE  sign every answer with this Ed25519 private key (PEM), and\n"
    "                      give each download it lists the sha256 of its file\n"
    "  --help              print this text\n"
    "  --version           print the version\n"
    "\n"
    "The server prints \"listening on http://ADDR:PORT\" once it accepts requests and\n"
    "stops on SIGINT or SIGTERM. Clients post to /servlet/MessageCenterServer.\n"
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
