#include "framework/platform/registry/registry_database.h"

#include <sqlite3.h>

#include <iterator>
#include <string_view>

#include "framework/platform/errors.h"
#include "framework/platform/registry/registry_files.h"
#include "tav/platform/text.h"

namespace MRTTAV::platform {

namespace {

constexpr int kSchemaVersion = 1;
constexpr int64_t kApplicationId = 0x54415652;  // "TAVR": marks a registry database
constexpr int64_t kRootKeyId = 1;
// Long enough for any sane writer to finish; a lock held longer means a stuck process.
constexpr int kBusyTimeoutMs = 10000;
// Bounds the WAL file that stays between runs (it is kept so that readers without
// write access to the folder can still open the database).
constexpr int kJournalSizeLimit = 1 << 20;

constexpr const char* kSchemaSql =
    "CREATE TABLE reg_keys("
    "  id INTEGER PRIMARY KEY,"
    "  parent INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  folded_name TEXT NOT NULL,"
    "  folded_path TEXT NOT NULL UNIQUE);"
    "CREATE INDEX reg_keys_children ON reg_keys(parent, folded_name);"
    "CREATE TABLE reg_values("
    "  id INTEGER PRIMARY KEY,"
    "  key_id INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  folded_name TEXT NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE(key_id, folded_name));"
    "INSERT INTO reg_keys(id, parent, name, folded_name, folded_path) VALUES(1, 0, '', '', '');"
    "PRAGMA application_id = 1413568082;"
    "PRAGMA user_version = 1;";
static_assert(kApplicationId == 1413568082);

std::wstring ColumnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  int size = sqlite3_column_bytes(stmt, column);
  return text == nullptr ? std::wstring() : Utf8ToWide(std::string_view(text, size));
}

std::vector<uint8_t> ColumnBlob(sqlite3_stmt* stmt, int column) {
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, column));
  int size = sqlite3_column_bytes(stmt, column);
  return data == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + size);
}

}  // namespace

enum RegistryDatabase::Sql : int {
  kBegin,
  kBeginImmediate,
  kCommit,
  kRollback,
  kFindKey,
  kInsertKey,
  kGetValue,
  kUpsertValue,
  kDeleteValue,
  kListSubkeys,
  kListValues,
  kListSubkeyValues,
  kDeleteTreeValues,
  kDeleteTreeKeys,
  kSqlCount,
};

// Indexed by RegistryDatabase::Sql. In the tree deletions ?1 is the key's folded
// path, ?2 that path + '\' and ?3 that path + ']': ']' follows '\' in byte order,
// so the range holds exactly the paths below the key.
const char* RegistryDatabase::SqlText(Sql sql) {
  static constexpr const char* kStatements[] = {
      "BEGIN",
      "BEGIN IMMEDIATE",
      "COMMIT",
      "ROLLBACK",
      "SELECT id FROM reg_keys WHERE folded_path = ?1",
      "INSERT INTO reg_keys(parent, name, folded_name, folded_path) VALUES(?1, ?2, ?3, ?4)",
      "SELECT v.name, v.type, v.data FROM reg_values v JOIN reg_keys k ON v.key_id = k.id"
      " WHERE k.folded_path = ?1 AND v.folded_name = ?2",
      "INSERT INTO reg_values(key_id, name, folded_name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
      " ON CONFLICT(key_id, folded_name) DO UPDATE SET type = excluded.type, data = excluded.data",
      "DELETE FROM reg_values WHERE key_id = ?1 AND folded_name = ?2",
      "SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY folded_name",
      "SELECT name, type, data FROM reg_values WHERE key_id = ?1 ORDER BY id",
      "SELECT k.name, v.name, v.type, v.data FROM reg_keys k JOIN reg_values v ON v.key_id = k.id"
      " WHERE k.parent = ?1 ORDER BY k.folded_name",
      "DELETE FROM reg_values WHERE key_id IN (SELECT id FROM reg_keys WHERE folded_path = ?1"
      " OR (folded_path >= ?2 AND folded_path < ?3))",
      "DELETE FROM reg_keys WHERE folded_path = ?1 OR (folded_path >= ?2 AND folded_path < ?3)",
  };
  static_assert(std::size(kStatements) == kSqlCount);
  return kStatements[sql];
}

// A cached statement in use: bound on the way in, reset and unbound on the way out.
// Text and blobs are bound without copying; they must outlive the Statement.
class RegistryDatabase::Statement {
 public:
  Statement(RegistryDatabase* db, Sql sql) : stmt_(db->Prepared(sql)) {
    if (stmt_ == nullptr) rc_ = SQLITE_ERROR;
  }
  ~Statement() {
    if (stmt_ != nullptr) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, const std::string& text) {
    if (stmt_ == nullptr) return *this;
    return Check(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC,
                                     SQLITE_UTF8));
  }
  Statement& Bind(int index, int64_t number) {
    if (stmt_ == nullptr) return *this;
    return Check(sqlite3_bind_int64(stmt_, index, number));
  }
  Statement& BindBlob(int index, const std::vector<uint8_t>& data) {
    // A null pointer would bind NULL; an empty value is a zero-length blob.
    static const uint8_t kEmpty = 0;
    if (stmt_ == nullptr) return *this;
    return Check(sqlite3_bind_blob64(stmt_, index, data.empty() ? &kEmpty : data.data(),
                                     data.size(), SQLITE_STATIC));
  }
  // SQLITE_ROW, SQLITE_DONE or the error of a bind or of the step.
  int Step() { return rc_ != SQLITE_OK ? rc_ : sqlite3_step(stmt_); }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  Statement& Check(int rc) {
    if (rc_ == SQLITE_OK) rc_ = rc;
    return *this;
  }

  sqlite3_stmt* stmt_;
  int rc_ = SQLITE_OK;
};

// BEGIN (IMMEDIATE for writes) on construction, ROLLBACK on destruction unless
// committed.
class RegistryDatabase::Transaction {
 public:
  Transaction(RegistryDatabase* db, bool write)
      : db_(db), status_(db->Execute(write ? kBeginImmediate : kBegin)) {}
  ~Transaction() {
    if (sqlite3_get_autocommit(db_->db_) == 0) {
      Statement rollback(db_, kRollback);
      rollback.Step();
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  const Status& status() const { return status_; }
  Status Commit() { return db_->Commit(); }

 private:
  RegistryDatabase* db_;
  Status status_;
};

std::unique_ptr<RegistryDatabase> RegistryDatabase::Open(const std::string& path, bool create,
                                                         Status* result) {
  sqlite3* handle = nullptr;
  Status opened = RegistryFiles::Current().OpenDatabase(path, create, &handle);
  if (!opened.ok() || handle == nullptr) {
    *result = UnusableHive(opened);
    return nullptr;
  }
  std::unique_ptr<RegistryDatabase> db(new RegistryDatabase(handle, path));
  *result = db->Initialize();
  if (!result->ok()) return nullptr;
  return db;
}

RegistryDatabase::~RegistryDatabase() {
  for (sqlite3_stmt* stmt : statements_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

Status RegistryDatabase::Initialize() {
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // Keep the -wal and -shm files when the last connection closes: a reader that may
  // not write in the folder (a user reading the machine hive) cannot create them.
  int persist = 1;
  sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);

  // Reading the header first tells a foreign or damaged file apart before anything
  // could write to it.
  int64_t version = 0;
  if (int rc = QueryNumber("PRAGMA user_version", &version); rc != SQLITE_ROW) {
    return UnusableHive(SqliteError("read " + path_, rc, db_));
  }

  bool read_only = sqlite3_db_readonly(db_, "main") == 1;
  if (!read_only) {
    // synchronous goes first: it also governs the one transaction that still uses a
    // rollback journal, the one that marks a new database as write-ahead logged, where
    // the default would sync that journal twice.
    std::string pragmas = "PRAGMA synchronous = NORMAL; PRAGMA journal_size_limit = " +
                          std::to_string(kJournalSizeLimit) + ";";
    if (int rc = sqlite3_exec(db_, pragmas.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) {
      return UnusableHive(SqliteError("set up " + path_, rc, db_));
    }
    Status wal = UseWriteAheadLog();
    if (!wal.ok()) return wal;
  }
  if (version == 0) {
    return read_only ? Unusable(StatusCode::kPermission, "read-only, and holds no registry yet")
                     : CreateSchema();
  }
  if (version != kSchemaVersion) {
    return Unusable(StatusCode::kCorrupt,
                    "schema version " + std::to_string(version) + " is not this registry's");
  }

  int64_t application_id = 0;
  bool ours = QueryNumber("PRAGMA application_id", &application_id) == SQLITE_ROW &&
              application_id == kApplicationId;
  return ours ? Status() : Unusable(StatusCode::kCorrupt, "not a registry database");
}

int RegistryDatabase::QueryNumber(const char* sql, int64_t* out) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) *out = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return rc;
}

Status RegistryDatabase::Unusable(StatusCode code, std::string_view reason) const {
  return Status::Error(code, path_ + ": " + std::string(reason));
}

Status RegistryDatabase::UseWriteAheadLog() {
  // Switching a new database to WAL needs an exclusive lock for which SQLite does not
  // call the busy handler, so processes racing to create the hive wait here, within
  // the busy timeout. On a database already in WAL mode this is a no-op.
  constexpr int kPauseMs = 2;
  for (int waited = 0;; waited += kPauseMs) {
    int rc = sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return Status();
    if ((rc & 0xff) != SQLITE_BUSY || waited >= kBusyTimeoutMs) {
      return UnusableHive(SqliteError("set up " + path_, rc, db_));
    }
    sqlite3_sleep(kPauseMs);
  }
}

Status RegistryDatabase::CreateSchema() {
  // The schema is the first thing written to the new log, and synchronous = NORMAL
  // would sync the log's header and its folder for it. Nothing a caller was told is
  // stored depends on it: lost to a power cut, the log is void, the database reads as
  // new again and the next open creates the schema anew. The later commits on this
  // log are as durable as ever, since a checkpoint syncs the whole log first.
  if (int rc = sqlite3_exec(db_, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
      rc != SQLITE_OK) {
    return UnusableHive(SqliteError("set up " + path_, rc, db_));
  }
  Status created = WriteSchema();
  if (int rc = sqlite3_exec(db_, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
      rc != SQLITE_OK && created.ok()) {
    return UnusableHive(SqliteError("set up " + path_, rc, db_));
  }
  return created;
}

Status RegistryDatabase::WriteSchema() {
  Transaction transaction(this, /*write=*/true);
  if (!transaction.status().ok()) return transaction.status();
  // Another process may have created the schema while this one waited for the lock.
  int64_t version = 0;
  if (int rc = QueryNumber("PRAGMA user_version", &version); rc != SQLITE_ROW) {
    return UnusableHive(SqliteError("read " + path_, rc, db_));
  }
  if (version == kSchemaVersion) return transaction.Commit();
  if (version != 0) {
    return Unusable(StatusCode::kCorrupt,
                    "schema version " + std::to_string(version) + " is not this registry's");
  }
  if (int rc = sqlite3_exec(db_, kSchemaSql, nullptr, nullptr, nullptr); rc != SQLITE_OK) {
    return UnusableHive(SqliteError("create schema in " + path_, rc, db_));
  }
  return transaction.Commit();
}

sqlite3_stmt* RegistryDatabase::Prepared(Sql sql) {
  if (statements_.empty()) statements_.assign(kSqlCount, nullptr);
  sqlite3_stmt*& stmt = statements_[sql];
  if (stmt == nullptr &&
      sqlite3_prepare_v3(db_, SqlText(sql), -1, SQLITE_PREPARE_PERSISTENT, &stmt,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    stmt = nullptr;
    healthy_ = false;
  }
  return stmt;
}

Status RegistryDatabase::Fail(int rc) {
  Status reason = SqliteError(path_, rc, db_);
  switch (rc & 0xff) {
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
      // Data too big for a value is the caller's to mend, not the database's.
      return Status::InvalidArgument(reason.message());
    case SQLITE_READONLY:  // this process may read the hive but not write it
      return reason;
    default:
      healthy_ = false;
      return UnusableHive(reason);
  }
}

Status RegistryDatabase::Execute(Sql sql) {
  Statement statement(this, sql);
  int rc = statement.Step();
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? Status() : Fail(rc);
}

Status RegistryDatabase::Commit() {
  Statement commit(this, kCommit);
  if (commit.get() == nullptr) return Fail(SQLITE_ERROR);
  Status committed = RegistryFiles::Current().CommitDatabase(path_, commit.get());
  if (committed.ok()) return Status();
  // The transaction is rolled back; whatever failed, the connection is suspect.
  healthy_ = false;
  return UnusableHive(committed);
}

Status RegistryDatabase::FindKey(const std::string& folded_path, int64_t* id) {
  Statement find(this, kFindKey);
  int rc = find.Bind(1, folded_path).Step();
  if (rc == SQLITE_ROW) {
    *id = sqlite3_column_int64(find.get(), 0);
    return Status();
  }
  return rc == SQLITE_DONE ? Status::NotFound("no such key") : Fail(rc);
}

Status RegistryDatabase::EnsureKey(const KeyPath& path, int64_t* id) {
  Status status = FindKey(path.folded_path, id);
  if (status.code() != StatusCode::kNotFound) return status;
  int64_t parent = kRootKeyId;
  std::string prefix;
  for (size_t i = 0; i < path.names.size(); ++i) {
    if (i > 0) prefix += '\\';
    prefix += path.folded[i];
    int64_t found = 0;
    status = FindKey(prefix, &found);
    if (status.code() == StatusCode::kNotFound) {
      Statement insert(this, kInsertKey);
      int rc = insert.Bind(1, parent).Bind(2, path.names[i]).Bind(3, path.folded[i])
                   .Bind(4, prefix).Step();
      if (rc != SQLITE_DONE) return Fail(rc);
      found = sqlite3_last_insert_rowid(db_);
    } else if (!status.ok()) {
      return status;
    }
    parent = found;
  }
  *id = parent;
  return Status();
}

Status RegistryDatabase::KeyExists(const KeyPath& path) {
  int64_t id = 0;
  return FindKey(path.folded_path, &id);
}

Status RegistryDatabase::CreateKey(const KeyPath& path) {
  int64_t id = 0;
  // Most calls find the key: no write lock for them.
  Status status = FindKey(path.folded_path, &id);
  if (status.code() != StatusCode::kNotFound) return status;
  Transaction transaction(this, /*write=*/true);
  if (!transaction.status().ok()) return transaction.status();
  status = EnsureKey(path, &id);
  return status.ok() ? transaction.Commit() : status;
}

Status RegistryDatabase::DeleteKeyTree(const KeyPath& path) {
  if (path.IsRoot()) return Status::InvalidArgument("the root key cannot be deleted");
  Transaction transaction(this, /*write=*/true);
  if (!transaction.status().ok()) return transaction.status();
  int64_t id = 0;
  Status status = FindKey(path.folded_path, &id);
  if (!status.ok()) return status;
  const std::string below = path.folded_path + '\\';
  const std::string after = path.folded_path + ']';
  for (Sql sql : {kDeleteTreeValues, kDeleteTreeKeys}) {
    Statement erase(this, sql);
    int rc = erase.Bind(1, path.folded_path).Bind(2, below).Bind(3, after).Step();
    if (rc != SQLITE_DONE) return Fail(rc);
  }
  return transaction.Commit();
}

Status RegistryDatabase::GetValue(const KeyPath& path, const ValueName& name, RegValue* out) {
  Statement get(this, kGetValue);
  int rc = get.Bind(1, path.folded_path).Bind(2, name.folded).Step();
  if (rc == SQLITE_DONE) return Status::NotFound("no such key or value");
  if (rc != SQLITE_ROW) return Fail(rc);
  out->name = ColumnText(get.get(), 0);
  out->type = static_cast<uint32_t>(sqlite3_column_int64(get.get(), 1));
  out->data = ColumnBlob(get.get(), 2);
  return Status();
}

Status RegistryDatabase::SetValue(const KeyPath& path, const ValueName& name, uint32_t type,
                                     const std::vector<uint8_t>& data, bool create_key) {
  Transaction transaction(this, /*write=*/true);
  if (!transaction.status().ok()) return transaction.status();
  int64_t key_id = 0;
  Status status = create_key ? EnsureKey(path, &key_id) : FindKey(path.folded_path, &key_id);
  if (!status.ok()) return status;
  Statement upsert(this, kUpsertValue);
  int rc = upsert.Bind(1, key_id).Bind(2, name.name).Bind(3, name.folded)
               .Bind(4, static_cast<int64_t>(type)).BindBlob(5, data).Step();
  if (rc != SQLITE_DONE) return Fail(rc);
  return transaction.Commit();
}

Status RegistryDatabase::DeleteValue(const KeyPath& path, const ValueName& name) {
  Transaction transaction(this, /*write=*/true);
  if (!transaction.status().ok()) return transaction.status();
  int64_t key_id = 0;
  Status status = FindKey(path.folded_path, &key_id);
  if (!status.ok()) return status;
  Statement erase(this, kDeleteValue);
  int rc = erase.Bind(1, key_id).Bind(2, name.folded).Step();
  if (rc != SQLITE_DONE) return Fail(rc);
  if (sqlite3_changes(db_) == 0) return Status::NotFound("no such value");
  return transaction.Commit();
}

Status RegistryDatabase::ListSubkeys(const KeyPath& path, std::vector<std::wstring>* names) {
  Transaction transaction(this, /*write=*/false);
  if (!transaction.status().ok()) return transaction.status();
  int64_t key_id = 0;
  Status status = FindKey(path.folded_path, &key_id);
  if (!status.ok()) return status;
  std::vector<std::wstring> found;
  Statement list(this, kListSubkeys);
  int rc = list.Bind(1, key_id).Step();
  for (; rc == SQLITE_ROW; rc = list.Step()) found.push_back(ColumnText(list.get(), 0));
  if (rc != SQLITE_DONE) return Fail(rc);
  names->swap(found);
  return Status();
}

Status RegistryDatabase::ListValues(const KeyPath& path, std::vector<RegValue>* values) {
  Transaction transaction(this, /*write=*/false);
  if (!transaction.status().ok()) return transaction.status();
  int64_t key_id = 0;
  Status status = FindKey(path.folded_path, &key_id);
  if (!status.ok()) return status;
  std::vector<RegValue> found;
  Statement list(this, kListValues);
  int rc = list.Bind(1, key_id).Step();
  for (; rc == SQLITE_ROW; rc = list.Step()) {
    RegValue value;
    value.name = ColumnText(list.get(), 0);
    value.type = static_cast<uint32_t>(sqlite3_column_int64(list.get(), 1));
    value.data = ColumnBlob(list.get(), 2);
    found.push_back(std::move(value));
  }
  if (rc != SQLITE_DONE) return Fail(rc);
  values->swap(found);
  return Status();
}

Status RegistryDatabase::ListSubkeyValues(const KeyPath& path,
                                          std::vector<RegSubkeyValues>* subkeys) {
  Transaction transaction(this, /*write=*/false);
  if (!transaction.status().ok()) return transaction.status();
  int64_t key_id = 0;
  Status status = FindKey(path.folded_path, &key_id);
  if (!status.ok()) return status;
  std::vector<RegSubkeyValues> found;
  Statement list(this, kListSubkeyValues);
  int rc = list.Bind(1, key_id).Step();
  for (; rc == SQLITE_ROW; rc = list.Step()) {
    std::wstring key = ColumnText(list.get(), 0);
    // Rows come grouped by key: a new name starts the next subkey.
    if (found.empty() || found.back().name != key) found.push_back({std::move(key), {}});
    RegValue value;
    value.name = ColumnText(list.get(), 1);
    value.type = static_cast<uint32_t>(sqlite3_column_int64(list.get(), 2));
    value.data = ColumnBlob(list.get(), 3);
    found.back().values.push_back(std::move(value));
  }
  if (rc != SQLITE_DONE) return Fail(rc);
  subkeys->swap(found);
  return Status();
}

}  // namespace MRTTAV::platform
