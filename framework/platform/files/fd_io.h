// File-descriptor helpers shared by the platform's file code. Private to
// framework/platform/.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

namespace MRTTAV::platform::fd_io {

// Owns one file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset(int fd = -1);
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// open() with O_CLOEXEC, retried on EINTR.
int OpenRetrying(const char* path, int flags, mode_t mode = 0);
// Writes every byte, retrying short writes and EINTR.
bool WriteAll(int fd, std::string_view bytes);
// Copies the rest of `in` to `out`.
bool CopyBytes(int in, int out);
// Reads the rest of `fd` into `bytes`.
bool ReadAllFrom(int fd, std::string* bytes);
// `count` random letters and digits, for unique names.
std::string RandomLetters(size_t count);
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
// Creates a fresh hidden file beside `target` for writing; its path goes to
// `temp_path`. Invalid Fd when none can be made.
Fd CreateTempBeside(const std::string& target, mode_t mode, std::string* temp_path);
// Closes a finished temporary file and moves it over its target; removes it on failure.
bool CommitTemp(Fd& fd, const std::string& temp, const std::string& target);
// Replaces `target` whole, or leaves it as it was: `write` fills a temporary file
// beside it (false when it could not), which is flushed to disk, given the old
// file's permission bits and renamed over it. False for a folder or on any failure.
bool ReplaceFile(const std::string& target, const std::function<bool(int fd)>& write);

}  // namespace MRTTAV::platform::fd_io
