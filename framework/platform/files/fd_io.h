// File-descriptor helpers shared by the platform's file code. Private to
// framework/platform/.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/platform/file_system.h"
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
// Copies the rest of `in` (open at `in_path`) to `out`.
Status CopyBytes(const std::string& in_path, int in, WritableFile& out);
// Reads the rest of `fd`, the file open at `path`, into `bytes`.
Status ReadAllFrom(const std::string& path, int fd, std::string* bytes);
// `count` random letters and digits, for unique names.
std::string RandomLetters(size_t count);
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
// Creates a fresh hidden file beside `target` for writing, into `out`.
Status CreateTempBeside(const std::string& target, mode_t mode,
                        std::unique_ptr<WritableFile>* out);
// Removes a temporary file that is not wanted after all. Its error is of no use:
// what is left is a hidden file that nothing reads.
void DiscardTemp(const std::string& temp);
// Closes a finished temporary file and moves it over its target; removes it on failure.
Status CommitTemp(std::unique_ptr<WritableFile> file, const std::string& target);
// Replaces `target` whole, or leaves it as it was: `write` fills a temporary file
// beside it (an error when it could not), which is flushed to disk, given the old
// file's permission bits and renamed over it. An error for a folder or on any
// failure, which names the step that failed. `before_rename`, when given, runs last
// before the rename; its error leaves the target as it was.
Status ReplaceFile(const std::string& target, const std::function<Status(WritableFile& file)>& write,
                   const std::function<Status()>& before_rename = nullptr);

}  // namespace MRTTAV::platform::fd_io
