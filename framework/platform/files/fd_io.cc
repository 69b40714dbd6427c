/*
 * Helpers that the platform's file code builds on: Fd owns one descriptor, OpenRetrying and the
 * two read loops retry on EINTR, and FolderOf and NameOf split a path. They also implement
 * replacing a file whole through a temporary file. CreateTempBeside makes a hidden temporary file
 * beside the target, the caller fills it, and then CommitTemp closes it and renames it over the
 * target, or DiscardTemp removes it. ReplaceFile runs that sequence with a flush to disk and the
 * old file's permission bits. Creation, writes, deletion and rename all go through
 * FileSystem::Current(), so a test's replacement sees each one.
 */
#include "framework/platform/files/fd_io.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "framework/platform/errors.h"
#include "framework/platform/file_system.h"

namespace MRTTAV::platform::fd_io {

void Fd::Reset(int fd) {
  // Any descriptor already held is closed before `fd` is taken, so Reset() with no argument simply
  // closes it.
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    // O_CLOEXEC is added to whatever flags the caller passes.
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Status CopyBytes(const std::string& in_path, int in, WritableFile& out) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0) {
      // An interrupted read is retried; any other error is reported as "read <in_path>".
      if (errno == EINTR) continue;
      return PosixError("read " + in_path, errno);
    }
    if (got == 0) return Status();
    // Each chunk of up to 64 KiB goes through Append, so a test's file system can fail any single
    // write.
    Status written = out.Append(std::string_view(buffer, static_cast<size_t>(got)));
    if (!written.ok()) return written;
  }
}

Status ReadAllFrom(const std::string& path, int fd, std::string* bytes) {
  // On a read error, `bytes` keeps what was read before the failure.
  bytes->clear();
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return PosixError("read " + path, errno);
    }
    if (got == 0) return Status();
    bytes->append(buffer, static_cast<size_t>(got));
  }
}

std::string RandomLetters(size_t count) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Seeded once per thread from two random_device draws mixed with the process id.
  thread_local std::mt19937_64 random([] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device() ^ static_cast<uint64_t>(getpid());
  }());
  std::string letters;
  // Each character is one of the 36 in kAlphabet; for example, count 6 gives six characters such
  // as "x1y2ab".
  for (size_t i = 0; i < count; ++i) letters += kAlphabet[random() % (sizeof kAlphabet - 1)];
  return letters;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // Examples: "x" gives ".", "/x" gives "/", and "/a/b" gives "/a".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // Examples: "/a/b" gives "b" and "a" gives "a"; "/a/" gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Status CreateTempBeside(const std::string& target, mode_t mode,
                        std::unique_ptr<WritableFile>* out) {
  // For target "/a/b" the prefix is "/a/.b.", so the file is created as "/a/.b.<letters>.tmp" in
  // the same folder, which lets the later rename stay on one file system.
  const std::string prefix = FolderOf(target) + "/." + NameOf(target) + ".";
  return FileSystem::Current().CreateUniqueFile(prefix, ".tmp", mode, out);
}

void DiscardTemp(const std::string& temp) {
  [[maybe_unused]] const Status removed = FileSystem::Current().DeleteFile(temp);
}

Status CommitTemp(std::unique_ptr<WritableFile> file, const std::string& target) {
  const std::string temp = file->path();
  // The file is closed before the rename, so a write error reported late by close stops the
  // rename, and the temporary file is removed.
  Status status = file->Close();
  if (status.ok()) status = FileSystem::Current().Rename(temp, target);
  if (!status.ok()) DiscardTemp(temp);
  return status;
}

Status ReplaceFile(const std::string& target, const std::function<Status(WritableFile& file)>& write,
                   const std::function<Status()>& before_rename) {
  // An empty target is how an unusable path from NativePath arrives here.
  if (target.empty()) return Status::InvalidArgument("replace: the path is empty, too long or holds a NUL");
  struct stat existing;  // a link there is replaced, its target left alone
  // lstat does not follow links, so a symbolic link at the target counts as absent: the rename
  // replaces the link itself and no permission bits are copied.
  const bool exists = lstat(target.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode);
  if (exists && S_ISDIR(existing.st_mode)) return PosixError("replace " + target, EISDIR);
  std::unique_ptr<WritableFile> out;
  Status status = CreateTempBeside(target, 0666, &out);
  if (!status.ok()) return status;
  status = write(*out);
  if (status.ok()) status = out->Sync();
  // The old file's full 07777 bits are copied, setuid, setgid and sticky included; a new file
  // keeps 0666 less the umask.
  if (status.ok() && exists && fchmod(out->descriptor(), existing.st_mode & 07777) != 0) {
    status = PosixError("chmod " + out->path(), errno);
  }
  if (status.ok() && before_rename) status = before_rename();
  if (!status.ok()) {
    const std::string temp = out->path();
    // The file is closed (its close error ignored) before it is deleted.
    out.reset();
    DiscardTemp(temp);
    return status;
  }
  return CommitTemp(std::move(out), target);
}

}  // namespace MRTTAV::platform::fd_io
