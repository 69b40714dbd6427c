#include "framework/platform/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/platform/errors.h"
#include "framework/platform/file_system.h"
#include "framework/platform/files/fd_io.h"
#include "tav/platform/files.h"

namespace MRTTAV::platform {

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Create(const std::wstring& path) {
  Close();
  const std::string native = NativePath(path);
  if (native.empty()) {
    error_ = PosixError("open", ENAMETOOLONG);
    return false;
  }
  error_ = FileSystem::Current().OpenFile(native, OpenMode::kTruncate, 0666, &file_);
  return error_.ok();
}

bool OutputFile::Append(std::string_view bytes) {
  if (file_ == nullptr) return false;
  Status written = file_->Append(bytes);
  if (!written.ok()) error_ = std::move(written);
  return error_.ok();
}

void OutputFile::Close() { file_.reset(); }

FileReplacement::FileReplacement() = default;

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Begin(const std::wstring& path) {
  Abandon();
  target_ = NativePath(path);
  return !target_.empty() && fd_io::CreateTempBeside(target_, 0666, &temporary_).ok();
}

bool FileReplacement::Append(std::string_view bytes) {
  return temporary_ != nullptr && temporary_->Append(bytes).ok();
}

bool FileReplacement::Commit(int64_t modified) {
  if (temporary_ == nullptr) return false;
  // Set before the rename, so that the file never stands at the target with
  // the time of its download.
  if (modified >= 0) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(modified), 0}};
    if (futimens(temporary_->descriptor(), times) != 0) {
      Abandon();
      return false;
    }
  }
  // No sync to disk: a downloaded file can be fetched again, and syncing each of
  // a retrieval's many content files costs more than the transfer itself. The
  // rename still keeps a half-written file from ever standing at the target.
  return fd_io::CommitTemp(std::move(temporary_), target_).ok();
}

void FileReplacement::Abandon() {
  if (temporary_ == nullptr) return;
  const std::string temp = temporary_->path();
  temporary_.reset();
  fd_io::DiscardTemp(temp);
}

}  // namespace MRTTAV::platform
