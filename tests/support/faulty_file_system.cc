#include "tests/support/faulty_file_system.h"

namespace MRTTAV::testing {

using platform::FileOp;
using platform::Status;

void FaultyFileSystem::Fail(FileOp op, std::string reason, int nth, std::string path_part,
                            int times) {
  Fault& fault = faults_.emplace_back();
  fault.op = op;
  fault.reason = std::move(reason);
  fault.first = nth;
  fault.last = times == kEveryCall ? kEveryCall : nth + times - 1;
  fault.path_part = std::move(path_part);
}

Status FaultyFileSystem::Check(FileOp op, std::string_view path, std::string_view more) {
  ++calls_[static_cast<int>(op)];
  Status failure;
  for (Fault& fault : faults_) {
    if (fault.op != op || path.find(fault.path_part) == std::string_view::npos) continue;
    const int call = ++fault.matched;
    if (failure.ok() && call >= fault.first && (fault.last == kEveryCall || call <= fault.last)) {
      failure = Status::IoError(platform::DescribeFileOp(op, path) + std::string(more) + ": " +
                              fault.reason);
    }
  }
  if (!failure.ok()) ++failures_;
  return failure;
}

Status FaultyFileSystem::CreateFolder(const std::string& path, uint32_t mode) {
  Status failure = Check(FileOp::kCreateFolder, path);
  return failure.ok() ? base_.CreateFolder(path, mode) : failure;
}

Status FaultyFileSystem::RemoveFolder(const std::string& path) {
  Status failure = Check(FileOp::kRemoveFolder, path);
  return failure.ok() ? base_.RemoveFolder(path) : failure;
}

Status FaultyFileSystem::DeleteFile(const std::string& path) {
  Status failure = Check(FileOp::kDeleteFile, path);
  return failure.ok() ? base_.DeleteFile(path) : failure;
}

Status FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  Status failure = Check(FileOp::kRename, from, " to " + to);
  return failure.ok() ? base_.Rename(from, to) : failure;
}

Status FaultyFileSystem::CreateUniqueFile(const std::string& prefix, const std::string& suffix,
                                          uint32_t mode, int* fd, std::string* path) {
  Status failure = Check(FileOp::kCreateFile, prefix);
  if (!failure.ok()) {
    *fd = -1;
    return failure;
  }
  return base_.CreateUniqueFile(prefix, suffix, mode, fd, path);
}

Status FaultyFileSystem::Write(const std::string& path, int fd, std::string_view bytes) {
  Status failure = Check(FileOp::kWrite, path);
  return failure.ok() ? base_.Write(path, fd, bytes) : failure;
}

Status FaultyFileSystem::Sync(const std::string& path, int fd) {
  Status failure = Check(FileOp::kSync, path);
  return failure.ok() ? base_.Sync(path, fd) : failure;
}

}  // namespace MRTTAV::testing
