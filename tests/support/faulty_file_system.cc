/*
 * Injects failures into file system calls: CheckedFileSystem asks its virtual Check before
 * forwarding each call to base_, and returns Check's error instead when there is one.
 * FaultyFileSystem answers Check from a FaultTable. Files from CreateUniqueFile and OpenFile come
 * back wrapped in CheckedFile, so their appends, truncations and syncs go through the same Check
 * with the file's own path. Close and descriptor go straight to the base file, so they are never
 * counted or failed.
 */
#include "tests/support/faulty_file_system.h"

#include <utility>

namespace MRTTAV::testing {

using platform::EntryAt;
using platform::FileOp;
using platform::OpenMode;
using platform::Status;
using platform::WritableFile;

namespace {

// A file of the base file system whose changes are asked about first.
class CheckedFile final : public WritableFile {
 public:
  // The file system is held by reference, so the CheckedFileSystem must outlive every file it
  // hands out.
  CheckedFile(CheckedFileSystem& checks, std::unique_ptr<WritableFile> base)
      : checks_(checks), base_(std::move(base)) {}

  const std::string& path() const override { return base_->path(); }
  Status Append(std::string_view bytes) override {
    Status failure = checks_.Check(FileOp::kWrite, path());
    return failure.ok() ? base_->Append(bytes) : failure;
  }
  Status Truncate(uint64_t size) override {
    Status failure = checks_.Check(FileOp::kTruncate, path());
    return failure.ok() ? base_->Truncate(size) : failure;
  }
  Status Sync() override {
    Status failure = checks_.Check(FileOp::kSync, path());
    return failure.ok() ? base_->Sync() : failure;
  }
  Status Close() override { return base_->Close(); }
  int descriptor() const override { return base_->descriptor(); }

 private:
  CheckedFileSystem& checks_;
  std::unique_ptr<WritableFile> base_;
};

// The tail of a two-path message: for a rename of "a" to "b", the description of "a" is followed
// by " to b", then ": <reason>".
std::string Text(std::string_view more) { return " to " + std::string(more); }

}  // namespace

// After a failed base call the pointer is left as the base left it; after a successful one the
// base file is moved into a CheckedFile that owns it.
Status CheckedFileSystem::Wrap(Status status, std::unique_ptr<WritableFile>* file) {
  if (status.ok()) *file = std::make_unique<CheckedFile>(*this, std::move(*file));
  return status;
}

Status CheckedFileSystem::CreateFolder(const std::string& path, uint32_t mode) {
  Status failure = Check(FileOp::kCreateFolder, path);
  return failure.ok() ? base_.CreateFolder(path, mode) : failure;
}

Status CheckedFileSystem::RemoveFolder(const std::string& path) {
  Status failure = Check(FileOp::kRemoveFolder, path);
  return failure.ok() ? base_.RemoveFolder(path) : failure;
}

Status CheckedFileSystem::DeleteFile(const std::string& path) {
  Status failure = Check(FileOp::kDeleteFile, path);
  return failure.ok() ? base_.DeleteFile(path) : failure;
}

Status CheckedFileSystem::Rename(const std::string& from, const std::string& to) {
  Status failure = Check(FileOp::kRename, from, Text(to));
  return failure.ok() ? base_.Rename(from, to) : failure;
}

// Counted and matched under the same op as RemoveFolder, so the nth call of a kRemoveFolder fault
// counts calls of both forms; the same holds for the other At calls.
Status CheckedFileSystem::RemoveFolderAt(const EntryAt& entry) {
  Status failure = Check(FileOp::kRemoveFolder, entry.path);
  return failure.ok() ? base_.RemoveFolderAt(entry) : failure;
}

Status CheckedFileSystem::DeleteFileAt(const EntryAt& entry) {
  Status failure = Check(FileOp::kDeleteFile, entry.path);
  return failure.ok() ? base_.DeleteFileAt(entry) : failure;
}

Status CheckedFileSystem::RenameAt(const EntryAt& from, const EntryAt& to) {
  Status failure = Check(FileOp::kRename, from.path, Text(to.path));
  return failure.ok() ? base_.RenameAt(from, to) : failure;
}

Status CheckedFileSystem::CreateUniqueFile(const std::string& prefix, const std::string& suffix,
                                           uint32_t mode, std::unique_ptr<WritableFile>* file) {
  // Cleared first so that an injected failure leaves the caller with no file rather than whatever
  // the pointer held.
  file->reset();
  // Matched against the prefix, since the unique name is only chosen by the base call.
  Status failure = Check(FileOp::kCreateFile, prefix);
  if (!failure.ok()) return failure;
  return Wrap(base_.CreateUniqueFile(prefix, suffix, mode, file), file);
}

Status CheckedFileSystem::OpenFile(const std::string& path, OpenMode how, uint32_t mode,
                                   std::unique_ptr<WritableFile>* file) {
  file->reset();
  Status failure = Check(FileOp::kOpenFile, path);
  if (!failure.ok()) return failure;
  return Wrap(base_.OpenFile(path, how, mode, file), file);
}

void FaultyFileSystem::Fail(FileOp op, std::string reason, int nth, std::string path_part,
                            int times) {
  // Every fault set up here reports StatusCode::kIo.
  faults_.Add(op, std::move(reason), nth, std::move(path_part), times, platform::StatusCode::kIo);
}

Status FaultyFileSystem::Check(FileOp op, std::string_view path, std::string_view more) {
  // The message is built only when a fault fires; path and more are borrowed just for this call.
  return faults_.Check(op, path,
                       [&] { return platform::DescribeFileOp(op, path) + std::string(more); });
}

}  // namespace MRTTAV::testing
