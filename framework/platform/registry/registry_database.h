// One open registry database: the SQLite connection of a hive, its schema and its
// prepared statements. Private to the registry store, which owns one per hive and
// serializes every call with its mutex: this class takes no lock of its own.
//
// Schema (version 1):
//   reg_keys(id, parent, name, folded_name, folded_path)
//     one row per key; the root is id 1 with folded_path ''. folded_path is the
//     key's folded names joined by '\' and is unique: one indexed look-up finds a key
//     at any depth. (parent, folded_name) is indexed for the ordered subkey listing.
//   reg_values(id, key_id, name, folded_name, type, data)
//     id grows with every new value, so ORDER BY id is creation order; an upsert on
//     (key_id, folded_name) rewrites type and data in place and keeps id and name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tav/platform/registry_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace MRTTAV::platform {

// A key path split into its components, in UTF-8.
struct KeyPath {
  std::vector<std::string> names;   // case preserved
  std::vector<std::string> folded;  // lower-cased
  std::string folded_path;          // folded names joined by '\'; '' for the root

  bool IsRoot() const { return names.empty(); }
};

// A value name in UTF-8, with its folded form.
struct ValueName {
  std::string name;
  std::string folded;
};

// `reason`, a failure to use the hive's database, with a code that IsUnusableHive
// tells apart from a missing key or a refused name: a system error that reads as
// "not found" or "invalid argument" (a file where the hive's folder should be, a path
// too long) is kUnavailable here, since the hive cannot be used where it is.
Status UnusableHive(Status reason);

class RegistryDatabase {
 public:
  // Opens the database file at `path` (through the registry's file seam); with `create` a
  // missing file is created. The schema is created when the database is new and
  // writable. nullptr and the reason (see IsUnusableHive) when the file cannot be
  // opened or is not a registry database.
  static std::unique_ptr<RegistryDatabase> Open(const std::string& path, bool create,
                                                Status* result);
  ~RegistryDatabase();
  RegistryDatabase(const RegistryDatabase&) = delete;
  RegistryDatabase& operator=(const RegistryDatabase&) = delete;

  // False once an operation failed in a way that leaves the connection suspect
  // (I/O error, corruption, a lock not obtained in time): the owner drops it and the
  // next call opens afresh.
  bool healthy() const { return healthy_; }

  Status KeyExists(const KeyPath& path);
  Status CreateKey(const KeyPath& path);
  Status DeleteKeyTree(const KeyPath& path);
  Status GetValue(const KeyPath& path, const ValueName& name, RegValue* out);
  Status SetValue(const KeyPath& path, const ValueName& name, uint32_t type,
                     const std::vector<uint8_t>& data, bool create_key);
  Status DeleteValue(const KeyPath& path, const ValueName& name);
  Status ListSubkeys(const KeyPath& path, std::vector<std::wstring>* names);
  Status ListValues(const KeyPath& path, std::vector<RegValue>* values);
  Status ListSubkeyValues(const KeyPath& path, std::vector<RegSubkeyValues>* subkeys);

 private:
  enum Sql : int;
  class Statement;
  class Transaction;

  RegistryDatabase(sqlite3* db, const std::string& path) : db_(db), path_(path) {}
  static const char* SqlText(Sql sql);
  Status Initialize();
  Status UseWriteAheadLog();
  // Runs a one-row, one-column query (a pragma); SQLITE_ROW when it succeeded, else
  // SQLite's result.
  int QueryNumber(const char* sql, int64_t* out);
  // Creates the schema unless another process did, without syncing the new log.
  Status CreateSchema();
  Status WriteSchema();
  sqlite3_stmt* Prepared(Sql sql);
  // Maps a SQLite result to a status with its reason, and marks the connection
  // unhealthy when needed.
  Status Fail(int rc);
  // An error of kind `code` with `reason` about this database ("<path>: <reason>").
  Status Unusable(StatusCode code, std::string_view reason) const;
  Status Execute(Sql sql);
  // Commits the write transaction through the registry's file seam.
  Status Commit();
  Status FindKey(const std::string& folded_path, int64_t* id);
  // Inside a write transaction: finds the key, creating it and its parents.
  Status EnsureKey(const KeyPath& path, int64_t* id);

  sqlite3* db_;
  const std::string path_;
  std::vector<sqlite3_stmt*> statements_;
  bool healthy_ = true;
};

}  // namespace MRTTAV::platform
