// The calls through which the platform changes files and folders, behind one
// interface, as leveldb's Env gathers its file calls: every creation, removal, rename
// and open for writing, and every write, through the file objects it hands out. The
// real implementation makes the system calls. A test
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
#include <memory>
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
  kOpenFile,
  kWrite,
  kTruncate,
  kSync,
};
inline constexpr int kFileOpCount = static_cast<int>(FileOp::kSync) + 1;

// How a message names a call: "mkdir /a/b", "write /a/.b.x1y2.tmp", "rename /a/x" (the
// source; the target follows as " to /a/y" where the caller knows it).
std::string DescribeFileOp(FileOp op, std::string_view path);

// A file open for writing, as the file system handed it out; closed when it goes.
// Every change of its bytes goes through it, so that a replaced file system (a
// test's fault seam) sees each one; a failed call's message names it as
// DescribeFileOp does: "write /a/b: No space left on device".
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // The path it was opened or created at.
  virtual const std::string& path() const = 0;
  // Writes every byte at the file's offset: its end, when it was opened to append.
  virtual Status Append(std::string_view bytes) = 0;
  // Cuts the file to `size` bytes; the offset stays where it was.
  virtual Status Truncate(uint64_t size) = 0;
  // Flushes the file's data to disk.
  virtual Status Sync() = 0;
  // Closes it; a close can report a write that failed late (on a network file
  // system). The other calls fail afterwards.
  virtual Status Close() = 0;
  // The descriptor, for the calls that change no byte of it: reading it back,
  // stat, its permission bits and times, a lock. -1 once closed.
  virtual int descriptor() const = 0;
};

// How OpenFile opens a file for writing. Each is a regular file opened relative to
// its walked parent (below), the last component not followed either.
enum class OpenMode {
  kTruncate,        // write from the start; created when missing, emptied when not
  kAppend,          // write at the end; created when missing
  kAppendExisting,  // write at the end; an error (kNotFound) when missing
  kReadWrite,       // read and write from the start; created when missing
};

// An entry named relative to a folder the caller holds open: the call goes to that
// folder (`folder`, a descriptor) and never walks `path` again, which only names the
// entry in messages and for a replacement's matching.
struct EntryAt {
  int folder;
  std::string_view name;
  std::string_view path;
};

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
  // The same three in a folder the caller holds open.
  virtual Status RemoveFolderAt(const EntryAt& entry) = 0;
  virtual Status DeleteFileAt(const EntryAt& entry) = 0;
  virtual Status RenameAt(const EntryAt& from, const EntryAt& to) = 0;
  // Creates a file that did not exist, named `prefix` + random letters + `suffix`,
  // open for writing (close-on-exec, links not followed) with permission `mode` less
  // the umask, into `file`; its path is file->path(). The path of the call, for
  // messages and matching, is `prefix`.
  virtual Status CreateUniqueFile(const std::string& prefix, const std::string& suffix,
                                  uint32_t mode, std::unique_ptr<WritableFile>* file) = 0;
  // Opens the regular file at `path` for writing as `how` says, into `file`; a new
  // one gets permission `mode` less the umask. Never waits on a pipe or a device.
  virtual Status OpenFile(const std::string& path, OpenMode how, uint32_t mode,
                          std::unique_ptr<WritableFile>* file) = 0;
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
