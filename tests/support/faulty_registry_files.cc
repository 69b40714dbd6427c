#include "tests/support/faulty_registry_files.h"

namespace MRTTAV::testing {

using platform::RegistryFileOp;
using platform::Status;

void FaultyRegistryFiles::Fail(RegistryFileOp op, std::string reason, int nth,
                               std::string path_part, int times, platform::StatusCode code) {
  Fault& fault = faults_.emplace_back();
  fault.op = op;
  fault.reason = std::move(reason);
  fault.code = code;
  fault.first = nth;
  fault.last = times == kEveryCall ? kEveryCall : nth + times - 1;
  fault.path_part = std::move(path_part);
}

Status FaultyRegistryFiles::Check(RegistryFileOp op, std::string_view path) {
  ++calls_[static_cast<int>(op)];
  Status failure;
  for (Fault& fault : faults_) {
    if (fault.op != op || path.find(fault.path_part) == std::string_view::npos) continue;
    const int call = ++fault.matched;
    if (failure.ok() && call >= fault.first && (fault.last == kEveryCall || call <= fault.last)) {
      failure = Status::Error(fault.code,
                              platform::DescribeRegistryFileOp(op, path) + ": " + fault.reason);
    }
  }
  if (!failure.ok()) ++failures_;
  return failure;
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
