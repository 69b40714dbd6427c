/*
 * Provides the platform's file calls on wide paths. Each call first converts its path with
 * NativePath and returns an InvalidArgument error naming the operation, without trying anything,
 * when the result is empty. Calls that change entries or bytes go through FileSystem::Current(),
 * so a test can fail them. Reads and look-ups call the system directly. Copies and atomic writes
 * fill a temporary file beside the target and rename it over the target. ChangeMode, CopyFile and
 * OpenBelow open folders without following symbolic links. ExclusiveFile holds either a plain read
 * descriptor or a WritableFile, in both cases under an exclusive flock.
 */
#include "tav/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <cstdio>
#include <random>

#include "framework/platform/errors.h"
#include "framework/platform/file_system.h"
#include "framework/platform/files/fd_io.h"
#include "framework/platform/files/no_follow.h"
#include "tav/platform/text.h"

namespace MRTTAV::platform {
namespace {

using fd_io::CommitTemp;
using fd_io::CopyBytes;
using fd_io::CreateTempBeside;
using fd_io::Fd;
using fd_io::OpenRetrying;
using fd_io::ReadAllFrom;
using fd_io::ReplaceFile;

// The error of a call whose path cannot be used (see files.h): nothing was tried.
Status UnusablePath(std::string_view operation) {
  // For example, "mkdir: the path is empty, too long or holds a NUL".
  return Status::InvalidArgument(std::string(operation) + ": the path is empty, too long or holds a NUL");
}

// Read-only means no write bit for anyone: 0444 is read-only, while 0644 or 0464 is not.
bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  // kOther covers FIFOs, sockets, devices and symbolic links.
  return EntryKind::kOther;
}

// A link's target keeps its mode: fchmodat refuses links with AT_SYMLINK_NOFOLLOW.
Status ChangeMode(const std::wstring& path, mode_t add, mode_t remove) {
  std::string native = NativePath(path);
  if (native.empty()) return UnusablePath("chmod");
  no_follow::Parent parent;
  // `parent` holds the opened parent folder and the last component's name; a link among the parent
  // folders fails the walk.
  if (Status walked = no_follow::OpenParent(native, "chmod " + native, &parent); !walked.ok()) {
    return walked;
  }
  const char* name = parent.name.c_str();
  struct stat st;
  if (fstatat(parent.folder.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return PosixError("stat " + native, errno);
  }
  // Example: 0644 with remove 0222 (SetReadOnly) gives 0444; 0644 with add S_IWUSR gives 0644
  // again.
  mode_t mode = ((st.st_mode & 07777) | add) & ~remove;
  // When the bits would not change, no chmod is made at all, so the call succeeds even where chmod
  // would be refused.
  if (mode == (st.st_mode & 07777) ||
      fchmodat(parent.folder.get(), name, mode, AT_SYMLINK_NOFOLLOW) == 0) {
    return Status();
  }
  return PosixError("chmod " + native, errno);
}

}  // namespace

std::string NativePath(std::wstring_view path) {
  // An empty result is the single signal every caller checks for an unusable path.
  if (path.empty() || path.find(L'\0') != std::wstring_view::npos) return {};
  std::string native = WideToUtf8(path);
  // The converted path must leave room for the terminating NUL within PATH_MAX.
  if (native.size() >= PATH_MAX) return {};
  return native;
}

std::wstring FromNativePath(std::string_view native) { return Utf8ToWide(native); }

bool GetFileInfo(const std::wstring& path, FileInfo* info) {
  *info = FileInfo();
  std::string native = NativePath(path);
  struct stat st;
  if (native.empty() || lstat(native.c_str(), &st) != 0) return false;
  info->is_link = S_ISLNK(st.st_mode);
  // For a link, stat follows it, so the fields below describe the link's target.
  if (info->is_link && stat(native.c_str(), &st) != 0) {
    info->kind = EntryKind::kOther;  // dangling
    return true;
  }
  info->kind = KindOf(st.st_mode);
  info->read_only = IsReadOnlyMode(st.st_mode);
  info->size = static_cast<uint64_t>(st.st_size);
  info->modified = st.st_mtim.tv_sec;
  info->mode = st.st_mode & 07777;
  info->device = st.st_dev;
  info->inode = st.st_ino;
  // For example, 2 s and 5 ns give 2000000005.
  info->changed_ns = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

bool IsFolder(const std::wstring& path) {
  std::string native = NativePath(path);
  struct stat st;
  return !native.empty() && stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FreeBytesForUser(const std::wstring& path, uint64_t* bytes) {
  std::string native = NativePath(path);
  struct statvfs fs;
  if (native.empty() || statvfs(native.c_str(), &fs) != 0) return false;
  *bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  return true;
}

bool FileOpenableForReading(const std::wstring& path) {
  std::string native = NativePath(path);
  if (native.empty()) return false;
  // O_NONBLOCK keeps opening a FIFO from waiting for a writer.
  Fd fd(OpenRetrying(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
  struct stat st;
  if (!fd.valid() || fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // A shared lock: two probes never fail each other, an exclusive holder fails both.
  return flock(fd.get(), LOCK_SH | LOCK_NB) == 0;
}

Status ClearReadOnly(const std::wstring& path) { return ChangeMode(path, S_IWUSR, 0); }

Status SetReadOnly(const std::wstring& path) {
  // Removes the write bits of all three classes, while ClearReadOnly adds back only the owner's.
  return ChangeMode(path, 0, S_IWUSR | S_IWGRP | S_IWOTH);
}

Status MakeFolderWritable(const std::wstring& path) { return ChangeMode(path, S_IWUSR, 0); }

Status CreateFolder(const std::wstring& path, uint32_t mode) {
  std::string native = NativePath(path);
  if (native.empty()) return UnusablePath("mkdir");
  return FileSystem::Current().CreateFolder(native, mode);
}

namespace {

// Opens the folder at the on-disk path `native` for reading its entries.
Status OpenEntries(const std::string& native, DIR** dir) {
  Fd folder;
  if (Status opened = no_follow::OpenFolder(native, "list " + native, &folder); !opened.ok()) {
    return opened;
  }
  *dir = fdopendir(folder.get());
  if (*dir == nullptr) return PosixError("list " + native, errno);
  folder.Release();  // owned by `dir` now
  return Status();
}

bool IsSelfOrParent(std::string_view name) { return name == "." || name == ".."; }

}  // namespace

Status ListFolder(const std::wstring& path, std::vector<FolderEntry>* entries) {
  entries->clear();
  std::string native = NativePath(path);
  if (native.empty()) return UnusablePath("list");
  DIR* dir = nullptr;
  if (Status opened = OpenEntries(native, &dir); !opened.ok()) return opened;
  while (struct dirent* item = readdir(dir)) {
    std::string_view name(item->d_name);
    if (IsSelfOrParent(name)) continue;
    FolderEntry entry;
    entry.name = FromNativePath(name);
    struct stat st;
    // Without following: a failed stat leaves the entry with FolderEntry's default kind and link
    // flag.
    if (fstatat(dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.is_link = S_ISLNK(st.st_mode);
      // A link's kind is that of its target; a dangling link keeps the default kind but is marked
      // as a link.
      if (!entry.is_link || fstatat(dirfd(dir), item->d_name, &st, 0) == 0) {
        entry.kind = KindOf(st.st_mode);
      }
    }
    entries->push_back(std::move(entry));
  }
  closedir(dir);
  return Status();
}

bool IsEmptyFolder(const std::wstring& path) {
  const std::string native = NativePath(path);
  DIR* dir = nullptr;
  // An unusable path or an unopenable folder also gives false, so false does not prove the folder
  // has entries.
  if (native.empty() || !OpenEntries(native, &dir).ok()) return false;
  bool empty = true;
  while (struct dirent* item = readdir(dir)) {
    if (!IsSelfOrParent(item->d_name)) {
      empty = false;
      break;
    }
  }
  closedir(dir);
  return empty;
}

Status DeleteFile(const std::wstring& path) {
  std::string native = NativePath(path);
  if (native.empty()) return UnusablePath("unlink");
  return FileSystem::Current().DeleteFile(native);
}

Status RemoveFolder(const std::wstring& path) {
  std::string native = NativePath(path);
  if (native.empty()) return UnusablePath("rmdir");
  return FileSystem::Current().RemoveFolder(native);
}

Status MoveEntry(const std::wstring& from, const std::wstring& to) {
  std::string native_from = NativePath(from);
  std::string native_to = NativePath(to);
  if (native_from.empty() || native_to.empty()) return UnusablePath("rename");
  return FileSystem::Current().Rename(native_from, native_to);
}

Status CopyFile(const std::wstring& source, const std::wstring& destination, CopyMode mode) {
  std::string from = NativePath(source);
  std::string to = NativePath(destination);
  if (from.empty() || to.empty()) return UnusablePath("copy");
  no_follow::Parent source_parent;
  no_follow::Parent target_parent;
  // Both parent folders are walked before anything is opened; when the first walk fails, the
  // second is not tried.
  Status walked = no_follow::OpenParent(from, "copy from " + from, &source_parent);
  if (walked.ok()) walked = no_follow::OpenParent(to, "copy to " + to, &target_parent);
  if (!walked.ok()) return walked;
  // Not followed: a link in a shared cache could otherwise copy any file the
  // copying user may read into a place where others read it.
  Fd in(openat(source_parent.folder.get(), source_parent.name.c_str(),
               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat source_stat;
  if (!in.valid() || fstat(in.get(), &source_stat) != 0) {
    return PosixError("copy from " + from, errno);
  }
  // Folders, FIFOs and devices are refused; O_NONBLOCK above kept a FIFO from blocking the open.
  if (!S_ISREG(source_stat.st_mode)) return Status::InvalidArgument("copy from " + from + ": not a file");
  struct stat target_stat;
  // A link at the destination is judged as a link, not by its target, and the rename later
  // replaces the link itself.
  if (fstatat(target_parent.folder.get(), target_parent.name.c_str(), &target_stat,
              AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(target_stat.st_mode)) return PosixError("copy to " + to, EISDIR);
    // With any other mode than these two, an existing file is replaced whatever its bits.
    if (mode == CopyMode::kFailIfExists) return PosixError("copy to " + to, EEXIST);
    if (mode == CopyMode::kOverwrite && IsReadOnlyMode(target_stat.st_mode)) {
      return Status::PermissionDenied("copy to " + to + ": the file is read-only");
    }
  }
  std::unique_ptr<WritableFile> out;
  // The copy stays 0600 while it is written; it gets the source's 0777 bits (never setuid, setgid
  // or sticky) only once complete.
  Status status = CreateTempBeside(to, 0600, &out);
  if (!status.ok()) return status;
  // UTIME_OMIT leaves the access time alone; only the modification time is taken from the source.
  const struct timespec times[2] = {{0, UTIME_OMIT}, source_stat.st_mtim};
  status = CopyBytes(from, in.get(), *out);
  if (status.ok() && (fchmod(out->descriptor(), source_stat.st_mode & 0777) != 0 ||
                      futimens(out->descriptor(), times) != 0)) {
    status = PosixError("copy attributes to " + out->path(), errno);
  }
  if (!status.ok()) {
    const std::string temp = out->path();
    out.reset();
    fd_io::DiscardTemp(temp);
    return status;
  }
  return CommitTemp(std::move(out), to);
}

Status WriteFileAtomically(const std::wstring& path, std::string_view bytes) {
  // An unusable path reaches ReplaceFile as an empty string and is refused there.
  return ReplaceFile(NativePath(path), [bytes](WritableFile& file) { return file.Append(bytes); });
}

Status ReadWholeFile(const std::wstring& path, std::string* bytes) {
  bytes->clear();
  std::string native = NativePath(path);
  if (native.empty()) return UnusablePath("read");
  // Unlike ReadRegularFile, there is no size limit and no check for a regular file.
  Fd fd(OpenRetrying(native.c_str(), O_RDONLY));
  if (!fd.valid()) return PosixError("open " + native, errno);
  return ReadAllFrom(native, fd.get(), bytes);
}

namespace {

// Reads the regular file open on `fd` (shown as `native`), at most `max_bytes`.
Status ReadOpenRegularFile(const std::string& native, int fd, size_t max_bytes,
                           std::string* bytes) {
  struct stat st;
  if (fstat(fd, &st) != 0) return PosixError("stat " + native, errno);
  if (!S_ISREG(st.st_mode)) return Status::InvalidArgument("open " + native + ": Not a regular file");
  // Checked before reading: for example, with max_bytes 10, an st_size of 11 fails at once with
  // EFBIG.
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return PosixError("read " + native, EFBIG);
  char buffer[64 * 1024];
  for (;;) {
    // At most one byte past the limit is asked for, so growth shows up: with max_bytes 10 and 8
    // bytes held, want is 3.
    const size_t want = std::min(sizeof buffer, max_bytes + 1 - bytes->size());
    ssize_t got = read(fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return PosixError("read " + native, errno);
    }
    if (got == 0) return Status();
    bytes->append(buffer, static_cast<size_t>(got));
    // A file that grew since it was looked at.
    if (bytes->size() > max_bytes) {
      bytes->clear();
      return PosixError("read " + native, EFBIG);
    }
  }
}

}  // namespace

Status ReadRegularFile(const std::wstring& path, size_t max_bytes, std::string* bytes) {
  bytes->clear();
  std::string native = NativePath(path);
  if (native.empty()) return UnusablePath("read");
  // Not blocking: opening a FIFO for reading would wait for a writer for ever.
  Fd fd(OpenRetrying(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return PosixError("open " + native, errno);
  return ReadOpenRegularFile(native, fd.get(), max_bytes, bytes);
}

namespace {

// Opens the file `relative` below `folder` for reading, one component at a time
// without following a symbolic link below `folder`; `shown` names it in errors.
Status OpenBelow(const std::wstring& folder, const std::wstring& relative, std::string_view verb,
                 Fd* file, std::string* shown) {
  const std::string root = NativePath(folder);
  const std::string inside = NativePath(relative);
  // For example, "read: the path is empty, too long or holds a NUL".
  if (root.empty() || inside.empty()) return UnusablePath(verb);
  *shown = root + "/" + inside;
  std::vector<std::string> names;
  size_t start = 0;
  // The `<=` makes a trailing slash yield a final empty name. Example: "a/b" gives "a" then "b",
  // while "a//b", "/a", "a/" and "a/../b" are refused.
  while (start <= inside.size()) {
    size_t end = inside.find('/', start);
    if (end == std::string::npos) end = inside.size();
    const std::string name = inside.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") {
      return Status::InvalidArgument(std::string(verb) + " " + *shown +
                           ": the path is not a plain name below the folder");
    }
    names.push_back(name);
    start = end + 1;
  }
  // The root itself is opened following links; the no-follow rule applies only to components below
  // it.
  Fd current(OpenRetrying(root.c_str(), O_RDONLY | O_DIRECTORY));
  if (!current.valid()) return PosixError("open " + root, errno);
  for (size_t i = 0; i < names.size(); ++i) {
    const bool last = i + 1 == names.size();
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY |
                      (last ? O_NONBLOCK : O_DIRECTORY);
    int fd;
    do {
      fd = openat(current.get(), names[i].c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // errno is saved before fstatat can overwrite it.
      const int error = errno;
      struct stat st;
      // A refused link is reported as PermissionDenied naming the component, instead of the bare
      // error from O_NOFOLLOW.
      if (fstatat(current.get(), names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        return Status::PermissionDenied("open " + *shown + ": " + names[i] +
                             " is a symbolic link, which is not followed");
      }
      return PosixError("open " + *shown, error);
    }
    // Reset closes the previous folder once its child is open.
    current.Reset(fd);
  }
  file->Reset(current.Release());
  return Status();
}

}  // namespace

Status ReadRegularFileBelow(const std::wstring& folder, const std::wstring& relative,
                            size_t max_bytes, std::string* bytes) {
  bytes->clear();
  Fd file;
  std::string shown;
  if (Status opened = OpenBelow(folder, relative, "read", &file, &shown); !opened.ok()) {
    return opened;
  }
  return ReadOpenRegularFile(shown, file.get(), max_bytes, bytes);
}

Status CheckRegularFileBelow(const std::wstring& folder, const std::wstring& relative) {
  Fd file;
  std::string shown;
  if (Status opened = OpenBelow(folder, relative, "check", &file, &shown); !opened.ok()) {
    return opened;
  }
  struct stat st;
  if (fstat(file.get(), &st) != 0) return PosixError("stat " + shown, errno);
  // The message says "open" because the file was opened only to check it.
  if (!S_ISREG(st.st_mode)) return Status::InvalidArgument("open " + shown + ": Not a regular file");
  return Status();
}

bool GetModificationTime(const std::wstring& path, int64_t* seconds) {
  std::string native = NativePath(path);
  struct stat st;
  if (native.empty() || stat(native.c_str(), &st) != 0) return false;
  *seconds = st.st_mtim.tv_sec;
  return true;
}

Status SetModificationTime(const std::wstring& path, int64_t seconds) {
  std::string native = NativePath(path);
  if (native.empty()) return UnusablePath("set time");
  // UTIME_OMIT keeps the access time unchanged.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  // With AT_SYMLINK_NOFOLLOW, a link gets its own time set and its target is left alone.
  if (utimensat(AT_FDCWD, native.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0) return Status();
  return PosixError("set time " + native, errno);
}

std::wstring CreateUniqueFile(const std::wstring& folder, std::wstring_view prefix,
                              std::wstring_view suffix) {
  const std::wstring wide_prefix = folder + L"/" + std::wstring(prefix);
  // Checks the fixed parts: no NUL, and no path too long before the letters are in.
  if (NativePath(wide_prefix + std::wstring(suffix)).empty()) return {};
  std::unique_ptr<WritableFile> file;
  // The file is created 0600 less the umask. It is closed when `file` goes out of scope, leaving
  // an empty file whose path is returned, or an empty string on failure.
  if (!FileSystem::Current()
           .CreateUniqueFile(NativePath(wide_prefix), WideToUtf8(suffix), 0600, &file)
           .ok()) {
    return {};
  }
  return FromNativePath(file->path());
}

ExclusiveFile::ExclusiveFile() = default;

ExclusiveFile::~ExclusiveFile() { Close(); }

Status ExclusiveFile::Open(const std::wstring& path, Mode mode) {
  // Closing first drops any lock and descriptor from an earlier Open.
  Close();
  std::string native = NativePath(path);
  if (native.empty()) return UnusablePath("open");
  if (mode == Mode::kReadExisting) {
    // Reading changes no byte, so the file is opened directly rather than through FileSystem.
    Fd fd(OpenRetrying(native.c_str(), O_RDONLY | O_NOCTTY));
    struct stat st;
    if (!fd.valid() || fstat(fd.get(), &st) != 0) return PosixError("open " + native, errno);
    if (S_ISDIR(st.st_mode)) return PosixError("open " + native, EISDIR);
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return PosixError("lock " + native, errno);
    reading_ = fd.Release();
  } else {
    std::unique_ptr<WritableFile> file;
    // Every mode other than kAppendAlways and kReadExisting opens for reading and writing,
    // creating the file when it is missing.
    const OpenMode how = mode == Mode::kAppendAlways ? OpenMode::kAppend : OpenMode::kReadWrite;
    if (Status opened = FileSystem::Current().OpenFile(native, how, 0600, &file); !opened.ok()) {
      return opened;
    }
    // On a lock failure, `file` is destroyed here and closed; the object stays closed.
    if (flock(file->descriptor(), LOCK_EX | LOCK_NB) != 0) return PosixError("lock " + native, errno);
    writing_ = std::move(file);
  }
  // The path is kept only once the file is open and locked, and it names the file in later
  // messages.
  native_path_ = std::move(native);
  return Status();
}

int ExclusiveFile::descriptor() const {
  return writing_ != nullptr ? writing_->descriptor() : reading_;
}

Status ExclusiveFile::ReadAll(std::string* bytes) {
  if (!is_open()) return Status::InvalidArgument("read: the file is not open");
  // Seeks to the start so the whole file is read, whatever earlier writes moved the offset to.
  if (lseek(descriptor(), 0, SEEK_SET) != 0) return PosixError("seek " + native_path_, errno);
  return ReadAllFrom(native_path_, descriptor(), bytes);
}

Status ExclusiveFile::Append(std::string_view bytes) {
  if (writing_ == nullptr) return Status::InvalidArgument("write: the file is not open for writing");
  // A read-write open starts at offset 0, so the offset is moved to the end before each append.
  if (lseek(descriptor(), 0, SEEK_END) < 0) return PosixError("seek " + native_path_, errno);
  return writing_->Append(bytes);
}

Status ExclusiveFile::Overwrite(std::string_view bytes) {
  if (writing_ == nullptr) return Status::InvalidArgument("write: the file is not open for writing");
  if (Status cut = writing_->Truncate(0); !cut.ok()) return cut;
  // Truncate keeps the offset. Without this seek, after 100 bytes were written and the file cut to
  // 0, the next 5 bytes would land at offset 100 and leave 100 zero bytes before them.
  if (lseek(descriptor(), 0, SEEK_SET) != 0) return PosixError("seek " + native_path_, errno);
  return writing_->Append(bytes);
}

void ExclusiveFile::Close() {
  // Closing the last descriptor drops the lock.
  writing_.reset();
  // `reading_` is -1 whenever it is not open, so close is never called on -1.
  if (reading_ >= 0) close(reading_);
  reading_ = -1;
  native_path_.clear();
}

}  // namespace MRTTAV::platform
