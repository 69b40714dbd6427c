/*
 * Runs a throwaway PostgreSQL cluster through shell commands. Start finds the binaries, makes a
 * temporary folder as the cluster's owner, takes a free port, and runs initdb and then pg_ctl
 * start. RunSql runs psql against Uri, and the destructor stops the server and removes the folder.
 * Every command goes through popen in Run, so arguments pass through Quoted.
 */
#include "tests/support/postgresql_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

// A port the system has just handed out as free on 127.0.0.1.
int FreePort() {
  // The socket is bound only to learn a port and is closed at once; 0 is returned when no port
  // could be learned.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Runs a shell command; its output (both streams) in `output`; true on exit 0.
bool Run(const std::string& command, std::string* output) {
  // Stderr joins stdout. pclose's status is 0 only for exit 0, and release keeps the deleter from
  // closing the stream again.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) return false;
  char buffer[4096];
  size_t read = 0;
  output->clear();
  while ((read = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output->append(buffer, read);
  return pclose(pipe.release()) == 0;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // Each single quote ends the quoting, adds an escaped quote and reopens the quoting, so it's
  // becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

fs::path PostgresqlServer::BinaryFolder() {
  std::error_code error;
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
    if (fs::exists(entry.path() / "bin" / "initdb", error) &&
        fs::exists(entry.path() / "bin" / "pg_ctl", error)) {
      found.push_back(entry.path() / "bin");
    }
  }
  if (found.empty()) return {};
  std::sort(found.begin(), found.end());
  return found.back();  // the newest major version
}

std::string PostgresqlServer::AsOwner(const std::string& command) const {
  if (geteuid() != 0) return command;
  return "runuser -u postgres -- sh -c " + Quoted(command);
}

bool PostgresqlServer::Start(std::string* error) {
  const fs::path bin = BinaryFolder();
  if (bin.empty()) {
    *error = "initdb and pg_ctl are not installed";
    return false;
  }
  std::string output;
  // The folder belongs to whoever runs the server, so it is made as that user.
  if (!Run(AsOwner("mktemp -d /tmp/tav-postgresql.XXXXXX"), &output)) {
    *error = "cannot make the cluster's folder: " + output;
    return false;
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  folder_ = output;
  port_ = FreePort();
  const std::string data = (folder_ / "data").string();
  // No syncs: a test cluster that a crash loses is worth nothing anyway.
  if (!Run(AsOwner((bin / "initdb").string() + " -D " + data +
                   " -U postgres --auth=trust -E UTF8 --no-sync --no-instructions"),
           &output)) {
    *error = "initdb failed: " + output;
    return false;
  }
  // -k puts the Unix socket in the cluster's folder, and listen_addresses limits TCP to 127.0.0.1.
  const std::string options = "-p " + std::to_string(port_) + " -k " + folder_.string() +
                              " -c listen_addresses=127.0.0.1 -c fsync=off" +
                              " -c full_page_writes=off -c synchronous_commit=off";
  if (!Run(AsOwner((bin / "pg_ctl").string() + " -D " + data + " -l " +
                   (folder_ / "log").string() + " -o " + Quoted(options) + " -w -t 30 start"),
           &output)) {
    std::string log;
    Run("cat " + (folder_ / "log").string(), &log);
    *error = "pg_ctl start failed: " + output + log;
    return false;
  }
  // Set only after a successful start, so the destructor stops only a running server, though it
  // removes the folder whenever one was made.
  started_ = true;
  return true;
}

bool PostgresqlServer::RunSql(const std::string& sql, std::string* error) const {
  std::string output;
  const fs::path psql = BinaryFolder() / "psql";
  // ON_ERROR_STOP makes psql exit non-zero on an SQL error, so Run reports it. No AsOwner is
  // needed, because trust authentication accepts "postgres" over TCP.
  if (!Run(psql.string() + " -v ON_ERROR_STOP=1 -q -d " + Quoted(Uri()) + " -c " + Quoted(sql),
           &output)) {
    *error = output;
    return false;
  }
  return true;
}

std::string PostgresqlServer::Uri() const {
  return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/postgres";
}

std::string PostgresqlServer::SchemaUri(const std::string& schema) const {
  // %3D is the URL form of "=", so schema "case1" gives every connection the option
  // -csearch_path=case1.
  return Uri() + "?options=-csearch_path%3D" + schema;
}

PostgresqlServer::~PostgresqlServer() {
  std::string output;
  if (started_) {
    // Immediate mode stops without waiting for clients to leave; -w -t 30 waits up to 30 seconds
    // for the stop.
    Run(AsOwner((BinaryFolder() / "pg_ctl").string() + " -D " + (folder_ / "data").string() +
                " -m immediate -w -t 30 stop"),
        &output);
  }
  if (!folder_.empty()) {
    std::error_code error;
    // The error_code form keeps the destructor from throwing when removal fails.
    fs::remove_all(folder_, error);
  }
}

}  // namespace MRTTAV::testing
