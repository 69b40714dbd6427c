#include "framework/platform/file_system.h"

#include <fcntl.h>
#include <limits.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <string>
#include <cerrno>

#include "framework/platform/errors.h"
#include "framework/platform/files/fd_io.h"

namespace MRTTAV::platform {
namespace {

// Null while the real one is in use.
constinit std::atomic<FileSystem*> current_replacement{nullptr};

class RealFileSystem final : public FileSystem {
 public:
  Status CreateFolder(const std::string& path, uint32_t mode) override {
    if (mkdir(path.c_str(), mode) != 0) return Fail(FileOp::kCreateFolder, path);
    chmod(path.c_str(), mode);  // mkdir's mode is masked by the umask
    return Status();
  }

  Status RemoveFolder(const std::string& path) override {
    return rmdir(path.c_str()) == 0 ? Status() : Fail(FileOp::kRemoveFolder, path);
  }

  Status DeleteFile(const std::string& path) override {
    return unlink(path.c_str()) == 0 ? Status() : Fail(FileOp::kDeleteFile, path);
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (rename(from.c_str(), to.c_str()) == 0) return Status();
    return PosixError(DescribeFileOp(FileOp::kRename, from) + " to " + to, errno);
  }

  Status CreateUniqueFile(const std::string& prefix, const std::string& suffix, uint32_t mode,
                          int* fd, std::string* path) override {
    *fd = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = prefix + fd_io::RandomLetters(8) + suffix;
      if (candidate.size() >= PATH_MAX) {
        return PosixError(DescribeFileOp(FileOp::kCreateFile, prefix), ENAMETOOLONG);
      }
      int opened = fd_io::OpenRetrying(candidate.c_str(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
      if (opened >= 0) {
        *fd = opened;
        *path = std::move(candidate);
        return Status();
      }
      if (errno != EEXIST) return Fail(FileOp::kCreateFile, prefix);
    }
    return PosixError(DescribeFileOp(FileOp::kCreateFile, prefix), EEXIST);
  }

  Status Write(const std::string& path, int fd, std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t written = write(fd, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return Fail(FileOp::kWrite, path);
      }
      bytes.remove_prefix(static_cast<size_t>(written));
    }
    return Status();
  }

  Status Sync(const std::string& path, int fd) override {
    return fdatasync(fd) == 0 ? Status() : Fail(FileOp::kSync, path);
  }

  Status OpenDatabase(const std::string& path, bool create, sqlite3** db) override {
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (rc == SQLITE_OK) {
      *db = handle;
      return Status();
    }
    Status status = SqliteError(DescribeFileOp(FileOp::kOpenDatabase, path), rc, handle);
    sqlite3_close_v2(handle);  // a failed open may still have made one
    *db = nullptr;
    return status;
  }

  Status CommitDatabase(const std::string& path, sqlite3_stmt* commit) override {
    const int rc = sqlite3_step(commit);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) return Status();
    return SqliteError(DescribeFileOp(FileOp::kCommitDatabase, path), rc,
                       sqlite3_db_handle(commit));
  }

 private:
  static Status Fail(FileOp op, std::string_view path) {
    return PosixError(DescribeFileOp(op, path), errno);
  }
};

}  // namespace

std::string DescribeFileOp(FileOp op, std::string_view path) {
  static constexpr const char* kNames[] = {
      "mkdir", "rmdir", "unlink", "rename", "create", "write", "sync", "open database",
      "commit database",
  };
  static_assert(std::size(kNames) == kFileOpCount);
  return std::string(kNames[static_cast<int>(op)]) + " " + std::string(path);
}

FileSystem& FileSystem::Real() {
  static RealFileSystem* const real = new RealFileSystem();  // used until the process ends
  return *real;
}

FileSystem& FileSystem::Current() {
  FileSystem* replacement = current_replacement.load(std::memory_order_acquire);
  return replacement != nullptr ? *replacement : Real();
}

ScopedFileSystem::ScopedFileSystem(FileSystem& replacement)
    : previous_(current_replacement.exchange(&replacement, std::memory_order_acq_rel)) {}

ScopedFileSystem::~ScopedFileSystem() {
  current_replacement.store(previous_, std::memory_order_release);
}

}  // namespace MRTTAV::platform
