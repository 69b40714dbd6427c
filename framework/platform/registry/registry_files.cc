/*
 * Sends the registry's database open and commit through a replaceable implementation. Current()
 * returns the replacement held in an atomic pointer, or else the real one, which is created once
 * and never freed. ScopedRegistryFiles swaps a replacement in when built and puts the earlier one
 * back when destroyed, so scopes nest. The real implementation calls SQLite and turns each failure
 * into an error named by DescribeRegistryFileOp.
 */
#include "framework/platform/registry/registry_files.h"

#include <sqlite3.h>

#include <atomic>
#include <iterator>

#include "framework/platform/errors.h"

namespace MRTTAV::platform {
namespace {

// Null while the real one is in use.
constinit std::atomic<RegistryFiles*> current_replacement{nullptr};

class RealRegistryFiles final : public RegistryFiles {
 public:
  Status OpenDatabase(const std::string& path, bool create, sqlite3** db) override {
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (rc == SQLITE_OK) {
      *db = handle;
      return Status();
    }
    // The message is read from `handle` before the close below frees it.
    Status status =
        SqliteError(DescribeRegistryFileOp(RegistryFileOp::kOpenDatabase, path), rc, handle);
    sqlite3_close_v2(handle);  // a failed open may still have made one
    *db = nullptr;
    return status;
  }

  Status CommitDatabase(const std::string& path, sqlite3_stmt* commit) override {
    const int rc = sqlite3_step(commit);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return Status();
    return SqliteError(DescribeRegistryFileOp(RegistryFileOp::kCommitDatabase, path), rc,
                       sqlite3_db_handle(commit));
  }
};

}  // namespace

std::string DescribeRegistryFileOp(RegistryFileOp op, std::string_view path) {
  static constexpr const char* kNames[] = {"open database", "commit database"};
  // Fails the build when an enumerator is added without a name here; kCommitDatabase, index 1,
  // gives "commit database /a/HKCU.db".
  static_assert(std::size(kNames) == kRegistryFileOpCount);
  return std::string(kNames[static_cast<int>(op)]) + " " + std::string(path);
}

RegistryFiles& RegistryFiles::Real() {
  static RealRegistryFiles* const real = new RealRegistryFiles();  // used until the process ends
  return *real;
}

RegistryFiles& RegistryFiles::Current() {
  RegistryFiles* replacement = current_replacement.load(std::memory_order_acquire);
  return replacement != nullptr ? *replacement : Real();
}

ScopedRegistryFiles::ScopedRegistryFiles(RegistryFiles& replacement)
    : previous_(current_replacement.exchange(&replacement, std::memory_order_acq_rel)) {}

ScopedRegistryFiles::~ScopedRegistryFiles() {
  current_replacement.store(previous_, std::memory_order_release);
}

}  // namespace MRTTAV::platform
