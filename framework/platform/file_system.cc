#include "framework/platform/file_system.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <string>
#include <cerrno>

#include "framework/platform/errors.h"
#include "framework/platform/files/fd_io.h"
#include "framework/platform/files/no_follow.h"
#include "tav/platform/files.h"

namespace MRTTAV::platform {
namespace {

// Whether two paths name plain entries of one folder, as a temporary file and
// its target do; a trailing "/", "." or ".." gets the walk of its own.
bool InSameFolder(const std::string& from, const std::string& to) {
  const auto plain = [](const std::string& path) {
    const std::string name = fd_io::NameOf(path);
    return !name.empty() && name != "." && name != "..";
  };
  return plain(from) && plain(to) && fd_io::FolderOf(from) == fd_io::FolderOf(to);
}

// Null while the real one is in use.
constinit std::atomic<FileSystem*> current_replacement{nullptr};

class RealFileSystem final : public FileSystem {
 public:
  Status CreateFolder(const std::string& path, uint32_t mode) override {
    const std::string operation = DescribeFileOp(FileOp::kCreateFolder, path);
    no_follow::Parent parent;
    if (Status walked = no_follow::OpenParent(path, operation, &parent); !walked.ok()) {
      return walked;
    }
    if (mkdirat(parent.folder.get(), parent.name.c_str(), mode & 07777) != 0) {
      return PosixError(operation, errno);
    }
    if ((mode & kFolderModeLessUmask) != 0) return Status();
    // mkdir's mode is masked by the umask; the new folder itself, not a link that
    // may have taken its place, gets the exact one.
    fd_io::Fd made(openat(parent.folder.get(), parent.name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.valid()) fchmod(made.get(), mode & 07777);
    return Status();
  }

  Status RemoveFolder(const std::string& path) override {
    return RemoveEntry(FileOp::kRemoveFolder, path, AT_REMOVEDIR);
  }

  Status DeleteFile(const std::string& path) override {
    return RemoveEntry(FileOp::kDeleteFile, path, 0);
  }

  Status Rename(const std::string& from, const std::string& to) override {
    const std::string operation = DescribeFileOp(FileOp::kRename, from) + " to " + to;
    no_follow::Parent source;
    no_follow::Parent target;
    Status walked = no_follow::OpenParent(from, operation, &source);
    // A temporary file renamed over its neighbour needs the one walk.
    if (walked.ok() && InSameFolder(from, to)) {
      target.folder = source.folder;
      target.name = fd_io::NameOf(to);
    } else if (walked.ok()) {
      walked = no_follow::OpenParent(to, operation, &target);
    }
    if (!walked.ok()) return walked;
    if (renameat(source.folder.get(), source.name.c_str(), target.folder.get(),
                 target.name.c_str()) == 0) {
      return Status();
    }
    return PosixError(operation, errno);
  }

  Status CreateUniqueFile(const std::string& prefix, const std::string& suffix, uint32_t mode,
                          int* fd, std::string* path) override {
    *fd = -1;
    const std::string operation = DescribeFileOp(FileOp::kCreateFile, prefix);
    // The folder is the one the prefix names up to its last "/"; the letters and the
    // suffix only make the name.
    no_follow::Parent parent;
    if (Status walked = no_follow::OpenParent(prefix + "x", operation, &parent); !walked.ok()) {
      return walked;
    }
    const std::string name_prefix = parent.name.substr(0, parent.name.size() - 1);
    const std::string folder_prefix = prefix.substr(0, prefix.size() - name_prefix.size());
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = name_prefix + fd_io::RandomLetters(8) + suffix;
      std::string candidate = folder_prefix + name;
      if (candidate.size() >= PATH_MAX) return PosixError(operation, ENAMETOOLONG);
      int opened;
      do {
        opened = openat(parent.folder.get(), name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      } while (opened < 0 && errno == EINTR);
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

 private:
  static Status Fail(FileOp op, std::string_view path) {
    return PosixError(DescribeFileOp(op, path), errno);
  }

  // unlinkat relative to the walked parent: a link is removed, never followed.
  static Status RemoveEntry(FileOp op, const std::string& path, int flags) {
    const std::string operation = DescribeFileOp(op, path);
    no_follow::Parent parent;
    if (Status walked = no_follow::OpenParent(path, operation, &parent); !walked.ok()) {
      return walked;
    }
    if (unlinkat(parent.folder.get(), parent.name.c_str(), flags) == 0) return Status();
    return PosixError(operation, errno);
  }
};

}  // namespace

std::string DescribeFileOp(FileOp op, std::string_view path) {
  static constexpr const char* kNames[] = {
      "mkdir", "rmdir", "unlink", "rename", "create", "write", "sync",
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
