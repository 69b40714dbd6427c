// A PostgreSQL server of its own for a test: Debian's initdb and pg_ctl make a
// cluster in a temporary folder and start it on a free 127.0.0.1 port, with trust
// authentication for the user "postgres"; the destructor stops it and removes the
// folder. Both programs refuse to run as root, so as root (CI) they run as the
// package's "postgres" user through runuser, in a folder that user owns.
//
// Starting takes a second or two: start one per test program, and give each case
// a schema of its own (SchemaUri).
#pragma once

#include <filesystem>
#include <string>

namespace MRTTAV::testing {

class PostgresqlServer {
 public:
  PostgresqlServer() = default;
  ~PostgresqlServer();
  PostgresqlServer(const PostgresqlServer&) = delete;
  PostgresqlServer& operator=(const PostgresqlServer&) = delete;

  // Where initdb and pg_ctl are; empty when PostgreSQL is not installed.
  static std::filesystem::path BinaryFolder();

  // Makes and starts the cluster; false, with `error`, when that fails.
  bool Start(std::string* error);
  // Runs `sql` with psql as "postgres"; false, with `error`, when it fails.
  bool RunSql(const std::string& sql, std::string* error) const;

  // "postgresql://postgres@127.0.0.1:PORT/postgres".
  std::string Uri() const;
  // A URI whose connections work in `schema` (made by the caller, CREATE SCHEMA).
  std::string SchemaUri(const std::string& schema) const;
  int port() const { return port_; }

 private:
  // The command line that runs `command` as the cluster's owner.
  std::string AsOwner(const std::string& command) const;

  std::filesystem::path folder_;
  int port_ = 0;
  bool started_ = false;
};

}  // namespace MRTTAV::testing
