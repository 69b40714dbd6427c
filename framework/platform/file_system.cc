/*
 * Implements FileSystem on POSIX calls: each path is resolved by opening its parent folder with
 * no_follow::OpenParent, and the final name is then acted on relative to that folder descriptor
 * with mkdirat, unlinkat, renameat, or openat with O_NOFOLLOW. Writable files wrap a descriptor in
 * PosixWritableFile, which owns it until Close. Errors become a Status through PosixError, with a
 * context built by DescribeFileOp. Callers reach the implementation through FileSystem::Current,
 * which returns the replacement most recently installed by a live ScopedFileSystem, or else the
 * single RealFileSystem.
 */
#include "framework/platform/file_system.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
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
  // An empty name, "." or ".." rules the pair out, and Rename then walks each path on its own.
  const auto plain = [](const std::string& path) {
    const std::string name = fd_io::NameOf(path);
    return !name.empty() && name != "." && name != "..";
  };
  return plain(from) && plain(to) && fd_io::FolderOf(from) == fd_io::FolderOf(to);
}

// Null while the real one is in use.
constinit std::atomic<FileSystem*> current_replacement{nullptr};

// Owns one descriptor through fd_io::Fd and keeps the path it was opened by, for messages and for
// path().
class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  const std::string& path() const override { return path_; }

  Status Append(std::string_view bytes) override {
    // write may take fewer bytes than asked; the loop resumes after the part written and retries a
    // call cut short by a signal.
    while (!bytes.empty()) {
      const ssize_t written = write(fd_.get(), bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return PosixError(DescribeFileOp(FileOp::kWrite, path_), errno);
      }
      bytes.remove_prefix(static_cast<size_t>(written));
    }
    return Status();
  }

  Status Truncate(uint64_t size) override {
    if (ftruncate(fd_.get(), static_cast<off_t>(size)) == 0) return Status();
    return PosixError(DescribeFileOp(FileOp::kTruncate, path_), errno);
  }

  Status Sync() override {
    // fdatasync puts the data, and the metadata needed to read it back, on disk, not every
    // timestamp.
    if (fdatasync(fd_.get()) == 0) return Status();
    return PosixError(DescribeFileOp(FileOp::kSync, path_), errno);
  }

  Status Close() override {
    // Released first, so the Fd does not close it again; a second Close finds no descriptor and
    // reports EBADF.
    const int fd = fd_.Release();
    if (fd < 0) return PosixError("close " + path_, EBADF);
    return close(fd) == 0 ? Status() : PosixError("close " + path_, errno);
  }

  int descriptor() const override { return fd_.get(); }

 private:
  fd_io::Fd fd_;
  const std::string path_;
};

// Only kAppendExisting lacks O_CREAT, so a missing file then fails with ENOENT; kReadWrite creates
// the file but keeps existing content.
int OpenFlags(OpenMode how) {
  switch (how) {
    case OpenMode::kTruncate:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::kAppend:
      return O_WRONLY | O_CREAT | O_APPEND;
    case OpenMode::kAppendExisting:
      return O_WRONLY | O_APPEND;
    case OpenMode::kReadWrite:
      return O_RDWR | O_CREAT;
  }
  // Only a value outside the enumerators reaches here.
  return O_WRONLY;
}

class RealFileSystem final : public FileSystem {
 public:
  Status CreateFolder(const std::string& path, uint32_t mode) override {
    const std::string operation = DescribeFileOp(FileOp::kCreateFolder, path);
    no_follow::Parent parent;
    if (Status walked = no_follow::OpenParent(path, operation, &parent); !walked.ok()) {
      return walked;
    }
    // Bits above 07777 are flags for this call, not part of the mode given to mkdirat.
    if (mkdirat(parent.folder.get(), parent.name.c_str(), mode & 07777) != 0) {
      return PosixError(operation, errno);
    }
    // With a kFolderModeLessUmask bit set, the mode as reduced by the umask is kept.
    if ((mode & kFolderModeLessUmask) != 0) return Status();
    // mkdir's mode is masked by the umask; the new folder itself, not a link that
    // may have taken its place, gets the exact one.
    fd_io::Fd made(openat(parent.folder.get(), parent.name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // If the name is now a link or not a folder, the open fails and no chmod is made.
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
    // If the source walk fails, the target is not walked and that error is returned.
    Status walked = no_follow::OpenParent(from, operation, &source);
    // A temporary file renamed over its neighbour needs the one walk.
    if (walked.ok() && InSameFolder(from, to)) {
      // Both entries then resolve against the same walked source folder.
      target.folder = source.folder;
      target.name = fd_io::NameOf(to);
    } else if (walked.ok()) {
      walked = no_follow::OpenParent(to, operation, &target);
    }
    if (!walked.ok()) return walked;
    // The entries' full paths are carried only for the error message.
    return RenameAt({source.folder.get(), source.name, from}, {target.folder.get(), target.name, to});
  }

  Status RemoveFolderAt(const EntryAt& entry) override {
    return UnlinkAt(FileOp::kRemoveFolder, entry, AT_REMOVEDIR);
  }

  Status DeleteFileAt(const EntryAt& entry) override {
    return UnlinkAt(FileOp::kDeleteFile, entry, 0);
  }

  // Works on entries the caller has already resolved; no walk is done here.
  Status RenameAt(const EntryAt& from, const EntryAt& to) override {
    if (renameat(from.folder, std::string(from.name).c_str(), to.folder,
                 std::string(to.name).c_str()) == 0) {
      return Status();
    }
    return PosixError(DescribeFileOp(FileOp::kRename, from.path) + " to " + std::string(to.path),
                      errno);
  }

  Status CreateUniqueFile(const std::string& prefix, const std::string& suffix, uint32_t mode,
                          std::unique_ptr<WritableFile>* file) override {
    // Reset first, so the output is null on every error return.
    file->reset();
    const std::string operation = DescribeFileOp(FileOp::kCreateFile, prefix);
    // The folder is the one the prefix names up to its last "/"; the letters and the
    // suffix only make the name.
    no_follow::Parent parent;
    // The "x" makes the prefix end in a name even when it ends in "/": for "/d/rep-" the walk
    // gives the name "rep-x", so name_prefix is "rep-" and folder_prefix "/d/"; for "/d/" they are
    // "" and "/d/".
    if (Status walked = no_follow::OpenParent(prefix + "x", operation, &parent); !walked.ok()) {
      return walked;
    }
    const std::string name_prefix = parent.name.substr(0, parent.name.size() - 1);
    const std::string folder_prefix = prefix.substr(0, prefix.size() - name_prefix.size());
    // O_EXCL makes a name that already exists fail with EEXIST, which only moves on to fresh
    // letters; any other error ends the loop, and 100 clashes in a row report EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = name_prefix + fd_io::RandomLetters(8) + suffix;
      std::string candidate = folder_prefix + name;
      // The full path is checked against PATH_MAX before each open, though only the name is passed
      // to openat.
      if (candidate.size() >= PATH_MAX) return PosixError(operation, ENAMETOOLONG);
      const int opened = OpenAt(parent.folder.get(), name,
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (opened >= 0) {
        *file = std::make_unique<PosixWritableFile>(opened, std::move(candidate));
        return Status();
      }
      if (errno != EEXIST) return PosixError(operation, errno);
    }
    return PosixError(operation, EEXIST);
  }

  Status OpenFile(const std::string& path, OpenMode how, uint32_t mode,
                  std::unique_ptr<WritableFile>* file) override {
    file->reset();
    const std::string operation = DescribeFileOp(FileOp::kOpenFile, path);
    no_follow::Parent parent;
    if (Status walked = no_follow::OpenParent(path, operation, &parent); !walked.ok()) {
      return walked;
    }
    // Not blocking: opening a FIFO would wait for a reader for ever.
    fd_io::Fd opened(OpenAt(parent.folder.get(), parent.name,
                            OpenFlags(how) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                            mode));
    if (!opened.valid()) {
      if (errno == ELOOP) {
        return Status::PermissionDenied(operation + ": " + path +
                                        " is a symbolic link, which is not followed");
      }
      return PosixError(operation, errno);
    }
    struct stat st;
    if (fstat(opened.get(), &st) != 0) return PosixError(operation, errno);
    // Folders, FIFOs, devices and sockets are refused; the Fd closes the descriptor on this
    // return.
    if (!S_ISREG(st.st_mode)) {
      return Status::InvalidArgument(operation + ": Not a regular file");
    }
    *file = std::make_unique<PosixWritableFile>(opened.Release(), path);
    return Status();
  }

 private:
  // Retries only EINTR; on any other failure errno is left for the caller to read.
  static int OpenAt(int folder, const std::string& name, int flags, uint32_t mode) {
    int fd;
    do {
      fd = openat(folder, name.c_str(), flags, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
  }

  static Status UnlinkAt(FileOp op, const EntryAt& entry, int flags) {
    if (unlinkat(entry.folder, std::string(entry.name).c_str(), flags) == 0) return Status();
    return PosixError(DescribeFileOp(op, entry.path), errno);
  }

  // unlinkat relative to the walked parent: a link is removed, never followed.
  Status RemoveEntry(FileOp op, const std::string& path, int flags) {
    no_follow::Parent parent;
    if (Status walked = no_follow::OpenParent(path, DescribeFileOp(op, path), &parent);
        !walked.ok()) {
      return walked;
    }
    // The entry carries the caller's path only for the error message.
    return UnlinkAt(op, {parent.folder.get(), parent.name, path}, flags);
  }
};

}  // namespace

std::string DescribeFileOp(FileOp op, std::string_view path) {
  // Indexed by the FileOp value, so the order here must follow the enum's; the assert ties only
  // the count.
  static constexpr const char* kNames[] = {
      "mkdir", "rmdir",  "unlink", "rename", "create", "open",
      "write", "truncate", "sync",
  };
  static_assert(std::size(kNames) == kFileOpCount);
  return std::string(kNames[static_cast<int>(op)]) + " " + std::string(path);
}

FileSystem& FileSystem::Real() {
  // Never deleted, so it stays valid for code that runs during static destruction.
  static RealFileSystem* const real = new RealFileSystem();  // used until the process ends
  return *real;
}

FileSystem& FileSystem::Current() {
  // Acquire pairs with ScopedFileSystem's release and exchange, so a thread that loads a
  // replacement also sees how it was set up.
  FileSystem* replacement = current_replacement.load(std::memory_order_acquire);
  return replacement != nullptr ? *replacement : Real();
}

// Keeps whatever was current, so nested scopes restore correctly only when they end in reverse
// order of creation.
ScopedFileSystem::ScopedFileSystem(FileSystem& replacement)
    : previous_(current_replacement.exchange(&replacement, std::memory_order_acq_rel)) {}

ScopedFileSystem::~ScopedFileSystem() {
  // Puts back the previous pointer, which is null when the real file system was in use.
  current_replacement.store(previous_, std::memory_order_release);
}

}  // namespace MRTTAV::platform
