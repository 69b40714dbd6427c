/*
 * OutputFile creates or truncates a path and writes to it directly, while FileReplacement writes a
 * fresh temporary file beside the target and renames it over the target only on Commit. Append
 * fails once either descriptor is -1.
 */
#include "framework/platform/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "framework/platform/files.h"

namespace MRTTAV::platform {
namespace {

int OpenForWriting(const std::string& native, int flags) {
  int fd;
  do {
    // O_NOFOLLOW fails the open when the last path component is a symbolic link; EINTR retries.
    fd = open(native.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than offered, so the rest is sent again.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

std::string RandomSuffix() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char text[24];
  // A dot and 16 hex digits, 17 characters plus the terminator, fit in 24.
  std::snprintf(text, sizeof text, ".%016llx", static_cast<unsigned long long>(random()));
  return text;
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
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temporary_ = target_ + RandomSuffix() + ".part";
    fd_ = OpenForWriting(temporary_, O_CREAT | O_EXCL);
    // Only EEXIST, from O_EXCL, tries another name; any other error stops at once.
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) temporary_.clear();
  return fd_ >= 0;
}

bool FileReplacement::Append(std::string_view bytes) { return fd_ >= 0 && WriteAll(fd_, bytes); }

bool FileReplacement::Commit() {
  if (fd_ < 0) return false;
  // The data is synced before the rename so the name never points at unwritten bytes; close runs
  // even when the sync failed.
  bool written = fdatasync(fd_) == 0;
  written = close(fd_) == 0 && written;
  fd_ = -1;
  if (!written || rename(temporary_.c_str(), target_.c_str()) != 0) {
    Abandon();
    return false;
  }
  // Clearing the name keeps a later Abandon, such as the destructor's, from unlinking what is now
  // the target.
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
