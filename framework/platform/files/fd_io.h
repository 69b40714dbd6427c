// File-descriptor helpers shared by the platform's file code. Private to
// framework/platform/.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "tav/platform/status.h"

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
// Writes every byte to `fd`, the file open at `path`, through FileSystem::Current().
Status WriteAll(const std::string& path, int fd, std::string_view bytes);
// Copies the rest of `in` (open at `in_path`) to `out` (open at `out_path`).
Status CopyBytes(const std::string& in_path, int in, const std::string& out_path, int out);
// Reads the rest of `fd`, the file open at `path`, into `bytes`.
Status ReadAllFrom(const std::string& path, int fd, std::string* bytes);
// `count` random letters and digits, for unique names.
std::string RandomLetters(size_t count);
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
// Creates a fresh hidden file beside `target` for writing, into `out`; its path goes
// to `temp_path`.
Status CreateTempBeside(const std::string& target, mode_t mode, Fd* out,
                        std::string* temp_path);
// Closes a finished temporary file and moves it over its target; removes it on failure.
Status CommitTemp(Fd& fd, const std::string& temp, const std::string& target);
// Replaces `target` whole, or leaves it as it was: `write` fills a temporary file
// beside it (given its descriptor and path; an error when it could not), which is
// flushed to disk, given the old file's permission bits and renamed over it. An
// error for a folder or on any failure, which names the step that failed.
// `before_rename`, when given, runs last before the rename; its error leaves the
// target as it was.
Status ReplaceFile(const std::string& target,
                   const std::function<Status(int fd, const std::string& path)>& write,
                   const std::function<Status()>& before_rename = nullptr);

}  // namespace MRTTAV::platform::fd_io
