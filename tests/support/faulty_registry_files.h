// Registry database files that fail chosen calls, as FaultyFileSystem does for the
// file system: every call goes on to the implementation that was current when it was
// made (the real one, normally), except those a test picked with Fail, which do
// nothing and return an error in the form of the real messages ("open database
// <path>: <reason>"). Put it in place with a platform::ScopedRegistryFiles; set its
// faults up before that.
#pragma once

#include <atomic>
#include <deque>
#include <string>
#include <string_view>

#include "framework/platform/registry/registry_files.h"
#include "tests/support/fault_table.h"

namespace MRTTAV::testing {

class FaultyRegistryFiles : public platform::RegistryFiles {
 public:
  static constexpr int kEveryCall = -1;

  FaultyRegistryFiles() : base_(platform::RegistryFiles::Current()) {}

  // Fails the `nth` call (from 1) of `op` whose path contains `path_part` (any path
  // when empty), with `reason` as the reason and `code` as its kind; with `times` > 1
  // also as many matching calls after it, with kEveryCall all of them.
  void Fail(platform::RegistryFileOp op, std::string reason, int nth = 1,
            std::string path_part = {}, int times = 1,
            platform::StatusCode code = platform::StatusCode::kIo);

  // Calls of `op` made through this wrapper, failed or not.
  int calls(platform::RegistryFileOp op) const { return faults_.calls(op); }
  // Calls this wrapper failed.
  int failures() const { return faults_.failures(); }

  platform::Status OpenDatabase(const std::string& path, bool create, sqlite3** db) override;
  platform::Status CommitDatabase(const std::string& path, sqlite3_stmt* commit) override;

 private:
  // Counts the call; the error to return instead of making it, or ok.
  platform::Status Check(platform::RegistryFileOp op, std::string_view path);

  platform::RegistryFiles& base_;
  FaultTable<platform::RegistryFileOp, platform::kRegistryFileOpCount> faults_;
};

}  // namespace MRTTAV::testing
