// The SQLite engine of the database library.
#include <sqlite3.h>

#include <memory>
#include <system_error>

#include "database/sql.h"
#include "framework/platform/errors.h"

namespace MRTTAV::platform::sql {
namespace {

// A writer holds the lock for one short transaction; waiting longer than this
// means something is stuck, and the caller answers "not stored" instead.
constexpr int kBusyTimeoutMs = 5000;

// Finalizes the statement when its owning pointer goes, on every return of Run.
struct StatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  // sqlite3_close_v2 also takes a handle that failed to open, which OpenSqlite relies on.
  ~SqliteConnection() override { sqlite3_close_v2(db_); }

  std::string_view engine() const override { return "sqlite"; }

  // IMMEDIATE takes the write lock at BEGIN; a held lock is waited on up to kBusyTimeoutMs and
  // then fails here rather than at COMMIT.
  Status Begin() override { return Run("BEGIN IMMEDIATE", {}, nullptr); }
  Status Commit() override { return Run("COMMIT", {}, nullptr); }
  void Rollback() override {
    // Autocommit is on when no transaction is open, as after a failed BEGIN or a COMMIT, so
    // ROLLBACK is sent only inside one, and its result is ignored.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

 private:
  Status Run(std::string_view sql, const std::vector<Value>& parameters,
             Rows* rows) override {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    // Owned before the check, so whatever prepare left behind is finalized on the error return
    // too.
    Statement statement(raw);
    if (rc != SQLITE_OK) return SqliteError("prepare " + std::string(sql), rc, db_);
    for (size_t i = 0; i < parameters.size(); ++i) {
      // SQLite numbers parameters from 1.
      const int index = static_cast<int>(i + 1);
      const Value& value = parameters[i];
      if (const auto* number = std::get_if<int64_t>(&value)) {
        rc = sqlite3_bind_int64(raw, index, *number);
      } else if (const auto* text = std::get_if<std::string>(&value)) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at bind time.
        rc = sqlite3_bind_text(raw, index, text->data(), static_cast<int>(text->size()),
                               SQLITE_TRANSIENT);
      } else {
        rc = sqlite3_bind_null(raw, index);
      }
      if (rc != SQLITE_OK) return SqliteError("bind a parameter", rc, db_);
    }
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      if (rows == nullptr) continue;
      Row row;
      const int columns = sqlite3_column_count(raw);
      for (int column = 0; column < columns; ++column) {
        switch (sqlite3_column_type(raw, column)) {
          case SQLITE_NULL: row.emplace_back(std::monostate()); break;
          case SQLITE_INTEGER: row.emplace_back(int64_t{sqlite3_column_int64(raw, column)}); break;
          // Floats and blobs land here and come back as strings; the length comes from
          // sqlite3_column_bytes called after sqlite3_column_text, so zero bytes inside are kept
          // and an empty value, whose pointer may be null, gives "".
          default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
            row.emplace_back(std::string(text == nullptr ? "" : text,
                                         static_cast<size_t>(sqlite3_column_bytes(raw, column))));
          }
        }
      }
      rows->push_back(std::move(row));
    }
    // Any code but SQLITE_DONE ends the loop as a failure, for example SQLITE_BUSY once the busy
    // timeout has run out.
    if (rc != SQLITE_DONE) return SqliteError("run " + std::string(sql), rc, db_);
    return {};
  }

  sqlite3* db_;
};

}  // namespace

StatusOr<std::unique_ptr<Connection>> OpenSqlite(const std::filesystem::path& path) {
  std::error_code error;
  // error is set only when there is a folder to create; a folder that already exists is no error.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (error) {
    return Status::Error(CodeOfErrno(error.value()), "create the folder " +
                                                         path.parent_path().string() + ": " +
                                                         error.message());
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  // Wrapped at once: sqlite3_open_v2 can hand back a handle even when it fails, and the
  // connection's destructor closes it on every return below.
  auto connection = std::make_unique<SqliteConnection>(db);  // closes db on every path
  // db is passed so the message is the handle's own text for this failure.
  if (rc != SQLITE_OK) return SqliteError("open " + path.string(), rc, db);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // WAL lets readers (a report) go on while a post writes; FULL sync puts every
  // commit on the disk before it returns, since a commit is what lets the server
  // acknowledge, and an acknowledged report is gone from the client.
  for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                             "PRAGMA foreign_keys=ON"}) {
    if (Status status = connection->Execute(pragma, {}); !status.ok()) {
      return status.WithContext("open " + path.string());
    }
  }
  return std::unique_ptr<Connection>(std::move(connection));
}

}  // namespace MRTTAV::platform::sql
