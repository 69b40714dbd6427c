#include "tav/platform/registry_store.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "framework/platform/errors.h"
#include "tav/platform/files.h"
#include "tav/platform/locations.h"
#include "tav/platform/mutex.h"
#include "framework/platform/registry/registry_database.h"
#include "tav/platform/text.h"

namespace MRTTAV::platform {

namespace {

// Everyone may read the machine hive; only its owner (the administrator who first
// wrote it) may write it, and nobody else may replace its folder. A user's hive holds
// tracking ids and cookies and is private, as XDG asks for folders made below the
// config folder. When both hives share one folder (below TAV_ROOT) it is readable by
// all, as the machine hive needs. Modes apply exactly, whatever the umask.
constexpr uint32_t kMachineFolderMode = 0755;
constexpr uint32_t kUserFolderMode = 0700;

std::wstring FolderOf(const std::wstring& file) {
  size_t slash = file.rfind(L'/');
  return slash == std::wstring::npos || slash == 0 ? std::wstring() : file.substr(0, slash);
}

// Where the hive lives now; empty when it has no place. Asked on every call: tests
// switch TAV_ROOT between calls.
std::wstring HiveDatabasePath(Hive hive) {
  return RegistryDatabasePath(/*local_machine=*/hive == Hive::kLocalMachine);
}

// The mode of the folder `database` of `hive` is in, when a write creates it.
uint32_t FolderModeFor(Hive hive, const std::wstring& database) {
  if (hive == Hive::kLocalMachine) return kMachineFolderMode;
  bool shared = FolderOf(database) == FolderOf(HiveDatabasePath(Hive::kLocalMachine));
  return shared ? kMachineFolderMode : kUserFolderMode;
}

// A name Windows accepts: no NUL, nothing that UTF-16 cannot carry, and at most
// `max_units` UTF-16 code units.
bool ValidName(std::wstring_view name, size_t max_units) {
  size_t units = 0;
  for (wchar_t c : name) {
    auto code = static_cast<uint32_t>(c);
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    units += code > 0xFFFF ? 2 : 1;
  }
  return units <= max_units;
}

std::string Folded(std::wstring_view name) {
  std::wstring folded(name);
  for (wchar_t& c : folded) c = ToLowerChar(c);
  return WideToUtf8(folded);
}

Status ParseKeyPath(const std::wstring& path, KeyPath* out) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    if (end > start) {
      std::wstring_view name(path.data() + start, end - start);
      if (!ValidName(name, kMaxKeyNameLength)) {
        return Status::InvalidArgument("a key name Windows would refuse");
      }
      if (out->names.size() == kMaxKeyDepth) {
        return Status::InvalidArgument("a key path deeper than Windows allows");
      }
      out->names.push_back(WideToUtf8(name));
      out->folded.push_back(Folded(name));
      if (out->names.size() > 1) out->folded_path += '\\';
      out->folded_path += out->folded.back();
    }
    start = end + 1;
  }
  return Status();
}

Status ParseValueName(const std::wstring& name, ValueName* out) {
  if (!ValidName(name, kMaxValueNameLength)) {
    return Status::InvalidArgument("a value name Windows would refuse");
  }
  out->name = WideToUtf8(name);
  out->folded = Folded(name);
  return Status();
}

}  // namespace

class RegistryStore::Impl {
 public:
  explicit Impl(Hive hive) : hive_(hive) {}

  // Runs `operation(RegistryDatabase&)` on the hive's current database, under the
  // mutex. A read of a database that does not exist gives kNotFound and creates
  // nothing; a write creates the database and its folder.
  template <typename Operation>
  Status Run(bool write, Operation&& operation) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    Status status;
    RegistryDatabase* db = Acquire(write, &status);
    if (db == nullptr) return status;
    status = std::forward<Operation>(operation)(*db);
    if (!db->healthy()) db_.reset();
    return status;
  }

  std::wstring CurrentPath() const { return HiveDatabasePath(hive_); }

 private:
  RegistryDatabase* Acquire(bool write, Status* status) REQUIRES(mutex_);
  RegistryDatabase* Open(const std::string& path, bool create, Status* status)
      REQUIRES(mutex_);

  const Hive hive_;
  Mutex mutex_;
  // The open connection and the file it was opened on. The identity catches a
  // database deleted or replaced under the same path.
  std::unique_ptr<RegistryDatabase> db_ GUARDED_BY(mutex_) PT_GUARDED_BY(mutex_);
  std::string path_ GUARDED_BY(mutex_);
  pid_t owner_ GUARDED_BY(mutex_) = 0;  // the process that opened db_
  dev_t device_ GUARDED_BY(mutex_) = 0;
  ino_t inode_ GUARDED_BY(mutex_) = 0;
};

RegistryDatabase* RegistryStore::Impl::Acquire(bool write, Status* status) {
  if (db_ != nullptr && owner_ != getpid()) {
    // A forked child must not use or close its parent's connection (closing could
    // checkpoint or drop files the parent still uses): it is left alone.
    db_.release();
  }
  std::wstring wide_path = HiveDatabasePath(hive_);
  std::string path = NativePath(wide_path);  // empty when too long for the platform
  struct stat info;
  if (!path.empty() && stat(path.c_str(), &info) == 0) {
    if (db_ != nullptr && path == path_ && info.st_dev == device_ && info.st_ino == inode_) {
      return db_.get();
    }
    db_.reset();
    return Open(path, /*create=*/false, status);
  }
  int error = errno;
  db_.reset();
  if (path.empty()) {
    *status = Status::Unavailable(wide_path.empty() ? "the hive has no place (no home folder)"
                                                    : "the hive's path is too long");
  } else if (error != ENOENT) {
    *status = UnusableHive(PosixError("stat " + path, error));
  } else if (!write) {
    *status = Status::NotFound("no database " + path);
  } else if (Status folder = CreateFolderPath(FolderOf(wide_path), FolderModeFor(hive_, wide_path));
             !folder.ok()) {
    *status = UnusableHive(folder);
  } else {
    return Open(path, /*create=*/true, status);
  }
  return nullptr;
}

RegistryDatabase* RegistryStore::Impl::Open(const std::string& path, bool create,
                                            Status* status) {
  db_ = RegistryDatabase::Open(path, create, status);
  if (db_ == nullptr) return nullptr;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *status = UnusableHive(PosixError("stat " + path, errno));
    db_.reset();
    return nullptr;
  }
  path_ = path;
  owner_ = getpid();
  device_ = info.st_dev;
  inode_ = info.st_ino;
  return db_.get();
}

RegistryStore& RegistryStore::Of(Hive hive) {
  // Never destroyed: threads still running while the process exits may use them.
  static RegistryStore* const machine = new RegistryStore(Hive::kLocalMachine);
  static RegistryStore* const user = new RegistryStore(Hive::kCurrentUser);
  return hive == Hive::kLocalMachine ? *machine : *user;
}

RegistryStore::RegistryStore(Hive hive) : impl_(std::make_unique<Impl>(hive)) {}
RegistryStore::~RegistryStore() = default;

Status RegistryStore::KeyExists(const std::wstring& path) {
  KeyPath key;
  Status status = ParseKeyPath(path, &key);
  if (!status.ok()) return status;
  status = impl_->Run(false, [&](RegistryDatabase& db) { return db.KeyExists(key); });
  // A hive without a database is empty, but its root is there.
  if (status.code() == StatusCode::kNotFound && key.IsRoot()) return Status();
  return status;
}

Status RegistryStore::CreateKey(const std::wstring& path) {
  KeyPath key;
  Status status = ParseKeyPath(path, &key);
  if (!status.ok()) return status;
  return impl_->Run(true, [&](RegistryDatabase& db) { return db.CreateKey(key); });
}

Status RegistryStore::DeleteKeyTree(const std::wstring& path) {
  KeyPath key;
  Status status = ParseKeyPath(path, &key);
  if (!status.ok()) return status;
  if (key.IsRoot()) return Status::InvalidArgument("the root key cannot be deleted");
  // A missing database has no key to delete: nothing is created for that.
  return impl_->Run(false, [&](RegistryDatabase& db) { return db.DeleteKeyTree(key); });
}

Status RegistryStore::GetValue(const std::wstring& path, const std::wstring& name,
                               RegValue* out) {
  KeyPath key;
  ValueName value;
  Status status = ParseKeyPath(path, &key);
  if (status.ok()) status = ParseValueName(name, &value);
  if (!status.ok()) return status;
  return impl_->Run(false, [&](RegistryDatabase& db) { return db.GetValue(key, value, out); });
}

Status RegistryStore::SetValue(const std::wstring& path, const std::wstring& name,
                               uint32_t type, const std::vector<uint8_t>& data, bool create_key) {
  KeyPath key;
  ValueName value;
  Status status = ParseKeyPath(path, &key);
  if (status.ok()) status = ParseValueName(name, &value);
  if (!status.ok()) return status;
  // Without create_key a missing database holds no key to write into.
  bool write = create_key || key.IsRoot();
  return impl_->Run(write, [&](RegistryDatabase& db) {
    return db.SetValue(key, value, type, data, create_key);
  });
}

Status RegistryStore::DeleteValue(const std::wstring& path, const std::wstring& name) {
  KeyPath key;
  ValueName value;
  Status status = ParseKeyPath(path, &key);
  if (status.ok()) status = ParseValueName(name, &value);
  if (!status.ok()) return status;
  // A missing database has no value to delete: nothing is created for that.
  return impl_->Run(false, [&](RegistryDatabase& db) { return db.DeleteValue(key, value); });
}

Status RegistryStore::ListSubkeys(const std::wstring& path, std::vector<std::wstring>* names) {
  KeyPath key;
  Status status = ParseKeyPath(path, &key);
  if (!status.ok()) return status;
  status = impl_->Run(false, [&](RegistryDatabase& db) { return db.ListSubkeys(key, names); });
  if (status.code() == StatusCode::kNotFound && key.IsRoot()) {
    names->clear();
    return Status();
  }
  return status;
}

Status RegistryStore::ListValues(const std::wstring& path, std::vector<RegValue>* values) {
  KeyPath key;
  Status status = ParseKeyPath(path, &key);
  if (!status.ok()) return status;
  status = impl_->Run(false, [&](RegistryDatabase& db) { return db.ListValues(key, values); });
  if (status.code() == StatusCode::kNotFound && key.IsRoot()) {
    values->clear();
    return Status();
  }
  return status;
}

Status RegistryStore::ListSubkeyValues(const std::wstring& path,
                                       std::vector<RegSubkeyValues>* subkeys) {
  KeyPath key;
  Status status = ParseKeyPath(path, &key);
  if (!status.ok()) return status;
  status = impl_->Run(false,
                      [&](RegistryDatabase& db) { return db.ListSubkeyValues(key, subkeys); });
  if (status.code() == StatusCode::kNotFound && key.IsRoot()) {
    subkeys->clear();
    return Status();
  }
  return status;
}

std::wstring RegistryStore::DatabasePath() const { return impl_->CurrentPath(); }

Status UnusableHive(Status reason) {
  switch (reason.code()) {
    case StatusCode::kOk:
      return reason;
    case StatusCode::kNotFound:
    case StatusCode::kAlreadyExists:
    case StatusCode::kInvalidArgument:
      return Status::Unavailable(reason.message());
    default:
      return reason;
  }
}

bool IsUnusableHive(const Status& status) {
  return !status.ok() && status.code() != StatusCode::kNotFound &&
         status.code() != StatusCode::kInvalidArgument;
}

}  // namespace MRTTAV::platform
