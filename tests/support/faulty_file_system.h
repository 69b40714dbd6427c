// A file system that fails chosen calls, as leveldb's ErrorEnv does: every call goes
// on to the file system that was current when it was made (the real one, normally),
// and so does every write of the files it hands out, except those a test picked with
// Fail, which do nothing and return an error in the
// form of the real messages ("<call> <path>: <reason>"). Put it in place with a
// platform::ScopedFileSystem; set its faults up before that.
//
// It lives with the tests, not in libtav: a product has no use for it, and the seam
// it wraps is private to the platform (framework/platform/file_system.h).
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "framework/platform/file_system.h"
#include "tests/support/fault_table.h"

namespace MRTTAV::testing {

// Hands every call on to another file system, as leveldb's EnvWrapper does, after
// asking Check about it: the files it hands out are wrapped the same way, so that
// every write, truncation and flush of theirs is asked about too. An error from
// Check is returned instead of making the call.
class CheckedFileSystem : public platform::FileSystem {
 public:
  explicit CheckedFileSystem(platform::FileSystem& base) : base_(base) {}

  platform::Status CreateFolder(const std::string& path, uint32_t mode) override;
  platform::Status RemoveFolder(const std::string& path) override;
  platform::Status DeleteFile(const std::string& path) override;
  platform::Status Rename(const std::string& from, const std::string& to) override;
  platform::Status RemoveFolderAt(const platform::EntryAt& entry) override;
  platform::Status DeleteFileAt(const platform::EntryAt& entry) override;
  platform::Status RenameAt(const platform::EntryAt& from, const platform::EntryAt& to) override;
  platform::Status CreateUniqueFile(const std::string& prefix, const std::string& suffix,
                                    uint32_t mode,
                                    std::unique_ptr<platform::WritableFile>* file) override;
  platform::Status OpenFile(const std::string& path, platform::OpenMode how, uint32_t mode,
                            std::unique_ptr<platform::WritableFile>* file) override;

  // What to do with the call `op` on `path` (`more` follows the path in a message, as
  // the real calls name a second path): ok to make it, else the error to return.
  virtual platform::Status Check(platform::FileOp op, std::string_view path,
                                 std::string_view more = {}) = 0;

 private:
  // Wraps a file the base handed out, unless the call failed.
  platform::Status Wrap(platform::Status status, std::unique_ptr<platform::WritableFile>* file);

  platform::FileSystem& base_;
};

class FaultyFileSystem : public CheckedFileSystem {
 public:
  static constexpr int kEveryCall = -1;

  FaultyFileSystem() : CheckedFileSystem(platform::FileSystem::Current()) {}

  // Fails the `nth` call (from 1) of `op` whose path contains `path_part` (any path
  // when empty), with `reason` as the reason; with `times` > 1 also as many matching
  // calls after it, with kEveryCall all of them. Paths are native (UTF-8).
  void Fail(platform::FileOp op, std::string reason, int nth = 1, std::string path_part = {},
            int times = 1);

  // Calls of `op` made through this wrapper, failed or not.
  int calls(platform::FileOp op) const { return faults_.calls(op); }
  // Calls this wrapper failed.
  int failures() const { return faults_.failures(); }

  // Counts the call; the error to return instead of making it, or ok.
  platform::Status Check(platform::FileOp op, std::string_view path,
                         std::string_view more = {}) override;

 private:
  FaultTable<platform::FileOp, platform::kFileOpCount> faults_;
};

}  // namespace MRTTAV::testing
