#include "framework/platform/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/platform/errors.h"
#include "framework/platform/file_system.h"
#include "framework/platform/files/fd_io.h"
#include "framework/platform/files/no_follow.h"
#include "tav/platform/files.h"

namespace MRTTAV::platform {
namespace {

using fd_io::WriteAll;

// Relative to the walked parent (no_follow.h), the file itself not followed either.
int OpenForWriting(const std::string& native, int flags) {
  no_follow::Parent parent;
  if (!no_follow::OpenParent(native, "open " + native, &parent).ok()) return -1;
  int fd;
  do {
    fd = openat(parent.folder.get(), parent.name.c_str(),
                O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Create(const std::wstring& path) {
  Close();
  std::string native = NativePath(path);
  if (native.empty()) {
    error_ = PosixError("open", ENAMETOOLONG);
    return false;
  }
  fd_ = OpenForWriting(native, O_CREAT | O_TRUNC);
  if (fd_ < 0) {
    error_ = PosixError("open " + native, errno);
    return false;
  }
  path_ = std::move(native);
  error_ = Status();
  return true;
}

bool OutputFile::Append(std::string_view bytes) {
  if (fd_ < 0) return false;
  Status written = WriteAll(path_, fd_, bytes);
  if (!written.ok()) error_ = std::move(written);
  return error_.ok();
}

void OutputFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  path_.clear();
}

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Begin(const std::wstring& path) {
  Abandon();
  target_ = NativePath(path);
  if (target_.empty()) return false;
  fd_io::Fd temporary;
  if (!fd_io::CreateTempBeside(target_, 0666, &temporary, &temporary_).ok()) {
    temporary_.clear();
    return false;
  }
  fd_ = temporary.Release();
  return true;
}

bool FileReplacement::Append(std::string_view bytes) {
  return fd_ >= 0 && WriteAll(temporary_, fd_, bytes).ok();
}

bool FileReplacement::Commit(int64_t modified) {
  if (fd_ < 0) return false;
  // Set before the rename, so that the file never stands at the target with
  // the time of its download.
  if (modified >= 0) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(modified), 0}};
    if (futimens(fd_, times) != 0) {
      Abandon();
      return false;
    }
  }
  // No sync to disk: a downloaded file can be fetched again, and syncing each of
  // a retrieval's many content files costs more than the transfer itself. The
  // rename still keeps a half-written file from ever standing at the target.
  bool written = close(fd_) == 0;
  fd_ = -1;
  if (!written || !FileSystem::Current().Rename(temporary_, target_).ok()) {
    Abandon();
    return false;
  }
  temporary_.clear();
  return true;
}

void FileReplacement::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace MRTTAV::platform
