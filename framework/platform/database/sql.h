// SQL on a database that is either a SQLite file or a PostgreSQL server, behind one
// connection type, so that what is stored is written once for both.
//
// Statements take their parameters as `?` in both engines (the PostgreSQL
// connection numbers them). Values are 64-bit integers, text or NULL; a column an
// engine computes as a wider number (PostgreSQL's SUM) comes back as an integer
// when it is one. Write the SQL both engines understand: INTEGER/BIGINT and TEXT
// columns, INSERT ... ON CONFLICT, CAST(... AS BIGINT) around sums.
//
// A connection is used by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tav/platform/status.h"

namespace MRTTAV::platform::sql {

using Value = std::variant<std::monostate, int64_t, std::string>;
using Row = std::vector<Value>;
using Rows = std::vector<Row>;

// The integer of a value: itself, a text that is a whole number, else 0.
int64_t AsInt(const Value& value);
// The text of a value: itself, an integer in decimal, else "".
std::string AsText(const Value& value);

class Connection {
 public:
  virtual ~Connection() = default;

  // "sqlite" or "postgresql".
  virtual std::string_view engine() const = 0;
  // Runs one statement.
  Status Execute(std::string_view sql, const std::vector<Value>& parameters = {}) {
    return Run(sql, parameters, nullptr);
  }
  // Runs one statement and returns its rows.
  StatusOr<Rows> Query(std::string_view sql, const std::vector<Value>& parameters = {}) {
    Rows rows;
    if (Status status = Run(sql, parameters, &rows); !status.ok()) return status;
    return rows;
  }
  // A transaction that will write: SQLite takes its write lock at once, so two
  // writers never find out at commit that they clashed.
  virtual Status Begin() = 0;
  virtual Status Commit() = 0;
  // Never fails in a way the caller can act on; a broken connection is seen by
  // the next statement.
  virtual void Rollback() = 0;

 protected:
  // Runs one statement with its parameters bound in order; its rows go to `rows`
  // when that is not null.
  virtual Status Run(std::string_view sql, const std::vector<Value>& parameters, Rows* rows) = 0;
};

// Opens (creating it and its folder) the SQLite database file at `path`, in WAL
// mode with a busy timeout, so that several connections and processes share it.
StatusOr<std::unique_ptr<Connection>> OpenSqlite(const std::filesystem::path& path);
// Connects to a PostgreSQL server: `uri` is "postgresql://..." or "postgres://...",
// as libpq reads it.
StatusOr<std::unique_ptr<Connection>> OpenPostgresql(const std::string& uri);
// A "postgresql://" or "postgres://" URI opens PostgreSQL, anything else is the
// path of a SQLite file ("sqlite:" before it is dropped).
StatusOr<std::unique_ptr<Connection>> Open(const std::string& location);
// Whether `location` names a PostgreSQL server.
bool IsPostgresqlUri(std::string_view location);

}  // namespace MRTTAV::platform::sql
