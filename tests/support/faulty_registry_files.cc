/*
 * Forwards OpenDatabase and CommitDatabase to the RegistryFiles that was current at construction,
 * unless the FaultTable fails the call, with a message named by DescribeRegistryFileOp.
 */
#include "tests/support/faulty_registry_files.h"

namespace MRTTAV::testing {

using platform::RegistryFileOp;
using platform::Status;

void FaultyRegistryFiles::Fail(RegistryFileOp op, std::string reason, int nth,
                               std::string path_part, int times, platform::StatusCode code) {
  // Unlike the file system's Fail, this one lets the test choose the kind of error.
  faults_.Add(op, std::move(reason), nth, std::move(path_part), times, code);
}

Status FaultyRegistryFiles::Check(RegistryFileOp op, std::string_view path) {
  return faults_.Check(op, path, [&] { return platform::DescribeRegistryFileOp(op, path); });
}

Status FaultyRegistryFiles::OpenDatabase(const std::string& path, bool create, sqlite3** db) {
  Status failure = Check(RegistryFileOp::kOpenDatabase, path);
  if (!failure.ok()) {
    *db = nullptr;
    return failure;
  }
  return base_.OpenDatabase(path, create, db);
}

Status FaultyRegistryFiles::CommitDatabase(const std::string& path, sqlite3_stmt* commit) {
  Status failure = Check(RegistryFileOp::kCommitDatabase, path);
  return failure.ok() ? base_.CommitDatabase(path, commit) : failure;
}

}  // namespace MRTTAV::testing
