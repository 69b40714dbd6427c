// The calls through which the platform changes files and folders, behind one
// interface, as leveldb's Env gathers its file calls. The real implementation makes
// the system calls. A test
// puts a wrapper in its place for a while (tests/support/faulty_file_system.h) that
// hands every call on to the real one but fails a chosen one, the way a full disk, a
// failing rename would: no resource limits or permission
// tricks, which do not even bite when the tests run as root.
//
// Only what a test needs to fail goes through here; reads and look-ups call the
// system directly. Private to framework/platform/ and to the tests.
//
// Paths are native (UTF-8). A failed call returns an error whose message names the
// call as DescribeFileOp does, then the reason: "mkdir /a/b: Permission denied".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tav/platform/status.h"

namespace MRTTAV::platform {

enum class FileOp {
  kCreateFolder,
  kRemoveFolder,
  kDeleteFile,
  kRename,
  kCreateFile,
  kWrite,
  kSync,
};
inline constexpr int kFileOpCount = static_cast<int>(FileOp::kSync) + 1;

// How a message names a call: "mkdir /a/b", "write /a/.b.x1y2.tmp", "rename /a/x" (the
// source; the target follows as " to /a/y" where the caller knows it).
std::string DescribeFileOp(FileOp op, std::string_view path);

class FileSystem {
 public:
  // The implementation in use: the real one unless a ScopedFileSystem put another in
  // its place.
  static FileSystem& Current();
  // The one that makes the calls.
  static FileSystem& Real();

  virtual ~FileSystem() = default;

  // Creates one folder whose parent exists and gives it `mode` exactly, whatever the
  // umask, unless kFolderModeLessUmask is in it (tav/platform/files.h). An error when
  // something is there already.
  //
  // The real calls below that change an entry make it relative to its parent folder,
  // opened without following a symbolic link below the data folders
  // (files/no_follow.h).
  virtual Status CreateFolder(const std::string& path, uint32_t mode) = 0;
  // Removes an empty folder.
  virtual Status RemoveFolder(const std::string& path) = 0;
  // Removes a file or a symbolic link, never a folder.
  virtual Status DeleteFile(const std::string& path) = 0;
  // Moves `from` over `to` in one step.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // Creates a file that did not exist, named `prefix` + random letters + `suffix`,
  // open for writing (close-on-exec, links not followed) with permission `mode` less
  // the umask; its descriptor goes to `fd` (the caller closes it) and its path to
  // `path`. The path of the call, for messages and matching, is `prefix`.
  virtual Status CreateUniqueFile(const std::string& prefix, const std::string& suffix,
                                  uint32_t mode, int* fd, std::string* path) = 0;
  // Writes every byte to `fd`, the file open at `path`.
  virtual Status Write(const std::string& path, int fd, std::string_view bytes) = 0;
  // Flushes the data of `fd`, the file open at `path`, to disk.
  virtual Status Sync(const std::string& path, int fd) = 0;
};

// Puts `replacement` in place as FileSystem::Current() for its lifetime and then the
// one before it again; scopes nest. For tests: swap while no other thread works on
// files, and let `replacement` outlive the scope.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& replacement);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace MRTTAV::platform
