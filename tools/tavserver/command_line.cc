#include "tools/tavserver/command_line.h"

#include <charconv>

namespace MRTTAV::tavserver {
namespace {

bool ParseListen(const std::string& text, ServerOptions* options, std::string* error) {
  size_t colon = text.rfind(':');
  std::string host = colon == std::string::npos ? std::string() : text.substr(0, colon);
  std::string port = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    host.clear();  // an IPv6 address needs its brackets
  }
  int number = -1;
  auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (host.empty() || failure != std::errc() || end != port.data() + port.size() || number < 0 ||
      number > 65535) {
    *error = "--listen needs ADDR:PORT, such as 127.0.0.1:8080, not \"" + text + "\"";
    return false;
  }
  options->host = host;
  options->port = number;
  return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* command_line,
                      std::string* error) {
  *command_line = CommandLine();
  bool seen_listen = false, seen_catalog = false, seen_record = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    if (name == "--help" || name == "-h" || name == "/?") {
      command_line->help = true;
      continue;
    }
    std::string value;
    bool has_value = false;
    if (size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
      has_value = true;
    }
    bool* seen = name == "--listen"    ? &seen_listen
                 : name == "--catalog" ? &seen_catalog
                 : name == "--record"  ? &seen_record
                                       : nullptr;
    if (seen == nullptr) {
      *error = "unknown argument \"" + args[i] + "\"";
      return false;
    }
    if (*seen) {
      *error = name + " is given twice";
      return false;
    }
    *seen = true;
    if (!has_value) {
      if (i + 1 >= args.size()) {
        *error = name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (value.empty()) {
      *error = name + " needs a value";
      return false;
    }
    if (name == "--listen" && !ParseListen(value, &command_line->options, error)) return false;
    if (name == "--catalog") command_line->options.catalog = value;
    if (name == "--record") command_line->options.record = value;
  }
  return true;
}

}  // namespace MRTTAV::tavserver
