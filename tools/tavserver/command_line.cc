/*
 * Turns the tool's argument list into a CommandLine. CLI11 collects six string options, and each
 * is then rejected if given more than once or with an empty value. After that, --listen is split
 * into host and port and --report-token-file is read into the token. The result is reset first,
 * and every failure writes one message to `error` and returns false.
 */
#include "tools/tavserver/command_line.h"

#include <charconv>
#include <fstream>
#include <utility>

#include "tools/common/command_line.h"

namespace MRTTAV::tavserver {
namespace {

bool ParseListen(const std::string& text, ServerOptions* options, std::string* error) {
  // Splitting at the last colon lets "[::1]:8080" give host "[::1]" and port "8080".
  size_t colon = text.rfind(':');
  std::string host = colon == std::string::npos ? std::string() : text.substr(0, colon);
  std::string port = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    // For "::1:8080" the host would be "::1"; clearing it makes the check below fail.
    host.clear();  // an IPv6 address needs its brackets
  }
  int number = -1;
  auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), number);
  // from_chars must use up the whole port, so "8080x" and an empty port fail; 0 is accepted.
  if (host.empty() || failure != std::errc() || end != port.data() + port.size() || number < 0 ||
      number > 65535) {
    *error = "--listen needs ADDR:PORT, such as 127.0.0.1:8080, not \"" + text + "\"";
    return false;
  }
  options->host = host;
  options->port = number;
  return true;
}

// The first line of `path`, which must be long enough to guess at no better than a
// key: 16 characters or more.
bool ReadReportToken(const std::string& path, std::string* token, std::string* error) {
  std::ifstream file(path);
  if (!file) {
    *error = "--report-token-file: cannot read " + path;
    return false;
  }
  // Only the first line counts. Trailing CR and spaces, such as a Windows line ending, are
  // stripped, but leading spaces are kept.
  std::getline(file, *token);
  while (!token->empty() && (token->back() == '\r' || token->back() == ' ')) token->pop_back();
  // The length is counted in bytes after trimming.
  if (token->size() < 16) {
    *error = "--report-token-file: the token in " + path +
             " is shorter than 16 characters; make one with: openssl rand -hex 16";
    return false;
  }
  return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* command_line,
                      std::string* error) {
  *command_line = CommandLine();
  std::string listen, catalog, record, database, token_file, signing_key;
  CLI::App app;
  tools::PrepareApp(app, &command_line->help);
  app.add_option("--listen", listen);
  app.add_option("--catalog", catalog);
  app.add_option("--record", record);
  app.add_option("--database", database);
  app.add_option("--report-token-file", token_file);
  app.add_option("--signing-key", signing_key);
  // Arguments CLI11 does not match end up in `left`, and any one of them is an error.
  std::vector<std::string> left;
  if (!tools::ParseArguments(app, args, &left, error)) return false;
  if (!left.empty()) {
    *error = "unknown argument \"" + left.front() + "\"";
    return false;
  }
  for (const auto& [name, value] : {std::pair<std::string, const std::string*>{"--listen", &listen},
                                    {"--catalog", &catalog},
                                    {"--record", &record},
                                    {"--database", &database},
                                    {"--report-token-file", &token_file},
                                    {"--signing-key", &signing_key}}) {
    if (app.count(name) > 1) {
      *error = name + " is given twice";
      return false;
    }
    // An option given with an empty value, such as "--catalog=", is rejected here rather than
    // being read as absent.
    if (app.count(name) == 1 && value->empty()) {
      *error = name + " needs a value";
      return false;
    }
  }
  // Without --listen, host and port keep their default values from ServerOptions.
  if (!listen.empty() && !ParseListen(listen, &command_line->options, error)) return false;
  command_line->options.catalog = catalog;
  command_line->options.record = record;
  command_line->options.database = database;
  if (!token_file.empty() && !ReadReportToken(token_file, &command_line->options.report_token, error)) {
    return false;
  }
  command_line->options.signing_key = signing_key;
  return true;
}

}  // namespace MRTTAV::tavserver
