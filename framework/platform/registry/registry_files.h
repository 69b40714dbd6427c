// The two calls through which the registry changes its database files, opening a
// hive's database and committing a write to it, behind one interface as the file
// system's calls are (framework/platform/file_system.h). The real implementation makes
// the SQLite calls; a test puts a wrapper in its place for a while
// (tests/support/faulty_registry_files.h) that hands every call on but fails a chosen
// one, the way an unreadable file or a full disk would.
//
// Private to the registry store and to the tests. Paths are native (UTF-8). A failed
// call returns an error whose message names the call as DescribeRegistryFileOp does,
// then SQLite's reason: "open database /a/HKCU.db: unable to open database file".
#pragma once

#include <string>
#include <string_view>

#include "tav/platform/status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace MRTTAV::platform {

enum class RegistryFileOp { kOpenDatabase, kCommitDatabase };
inline constexpr int kRegistryFileOpCount = static_cast<int>(RegistryFileOp::kCommitDatabase) + 1;

// How a message names a call: "open database /a/HKCU.db", "commit database /a/HKCU.db".
std::string DescribeRegistryFileOp(RegistryFileOp op, std::string_view path);

class RegistryFiles {
 public:
  // The implementation in use: the real one unless a ScopedRegistryFiles put another
  // in its place.
  static RegistryFiles& Current();
  // The one that makes the calls.
  static RegistryFiles& Real();

  virtual ~RegistryFiles() = default;

  // Opens the SQLite database at `path` for reading and writing, creating the file
  // when `create`. `*db` gets the connection, or null on failure.
  virtual Status OpenDatabase(const std::string& path, bool create, sqlite3** db) = 0;
  // Steps the prepared "COMMIT" of the database at `path`, ending its write
  // transaction.
  virtual Status CommitDatabase(const std::string& path, sqlite3_stmt* commit) = 0;
};

// Puts `replacement` in place as RegistryFiles::Current() for its lifetime and then
// the one before it again; scopes nest. For tests: swap while no other thread uses the
// registry, and let `replacement` outlive the scope.
class ScopedRegistryFiles {
 public:
  explicit ScopedRegistryFiles(RegistryFiles& replacement);
  ~ScopedRegistryFiles();
  ScopedRegistryFiles(const ScopedRegistryFiles&) = delete;
  ScopedRegistryFiles& operator=(const ScopedRegistryFiles&) = delete;

 private:
  RegistryFiles* previous_;
};

}  // namespace MRTTAV::platform
