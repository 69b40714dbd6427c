#include "framework/platform/files/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "framework/platform/files/fd_io.h"
#include "tav/platform/files.h"

namespace MRTTAV::platform {
namespace {

using fd_io::WriteAll;

int OpenForWriting(const std::string& native, int flags) {
  int fd;
  do {
    fd = open(native.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Create(const std::wstring& path) {
  Close();
  std::string native = NativePath(path);
  if (native.empty()) return false;
  fd_ = OpenForWriting(native, O_CREAT | O_TRUNC);
  return fd_ >= 0;
}

bool OutputFile::Append(std::string_view bytes) { return fd_ >= 0 && WriteAll(fd_, bytes); }

void OutputFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Begin(const std::wstring& path) {
  Abandon();
  target_ = NativePath(path);
  if (target_.empty()) return false;
  fd_ = fd_io::CreateTempBeside(target_, 0666, &temporary_).Release();
  if (fd_ < 0) temporary_.clear();
  return fd_ >= 0;
}

bool FileReplacement::Append(std::string_view bytes) { return fd_ >= 0 && WriteAll(fd_, bytes); }

bool FileReplacement::Commit() {
  if (fd_ < 0) return false;
  // No sync to disk: a downloaded file can be fetched again, and syncing each of
  // a retrieval's many content files costs more than the transfer itself. The
  // rename still keeps a half-written file from ever standing at the target.
  bool written = close(fd_) == 0;
  fd_ = -1;
  if (!written || rename(temporary_.c_str(), target_.c_str()) != 0) {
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
