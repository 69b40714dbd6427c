#include "app/message_folder_backup.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "app/inboxer_names.h"
#include "tav/folders.h"
#include "tav/platform/files.h"

namespace MRTTAV {
namespace {

std::filesystem::file_type TypeAt(const WStringEx& path) {
  const std::string native = platform::NativePath(path);
  if (native.empty()) return std::filesystem::file_type::none;
  std::error_code error;
  return std::filesystem::symlink_status(native, error).type();
}

// Anything at all at `path`, a dangling link included.
bool Exists(const WStringEx& path) {
  const std::filesystem::file_type type = TypeAt(path);
  return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

// Deletes a folder tree, a file or a link (never what it points to); true when
// nothing is left at `path`.
bool Remove(const WStringEx& path) {
  switch (TypeAt(path)) {
    case std::filesystem::file_type::not_found:
      return true;
    case std::filesystem::file_type::directory:
      return DeleteFolderTree(path);
    default:
      return platform::DeleteFile(path).ok();
  }
}

// A rename within one folder: atomic, so a crash leaves the entry under one of
// the two names.
bool Rename(const WStringEx& from, const WStringEx& to) {
  const std::string native_from = platform::NativePath(from);
  const std::string native_to = platform::NativePath(to);
  if (native_from.empty() || native_to.empty()) return false;
  std::error_code error;
  std::filesystem::rename(native_from, native_to, error);
  return !error;
}

WStringEx WithoutLastComponent(const WStringEx& path) {
  const int slash = path.ReverseFind(L'/');
  return slash <= 0 ? WStringEx() : path.Left(static_cast<size_t>(slash));
}

}  // namespace

WStringEx WithoutLastTwoComponents(const WStringEx& folder) {
  WStringEx path = folder;
  while (path.size() > 1 && path.back() == L'/') path.pop_back();
  return WithoutLastComponent(WithoutLastComponent(path));
}

MessageFolderBackup::MessageFolderBackup(WStringEx folder) : folder_(std::move(folder)) {}

WStringEx MessageFolderBackup::previous_folder() const {
  return folder_ + kPreviousFolderSuffix;
}

WStringEx MessageFolderBackup::discard_folder() const { return folder_ + kDiscardFolderSuffix; }

bool MessageFolderBackup::RecoverInterruptedRun() {
  if (!Remove(discard_folder())) return false;
  if (!Exists(previous_folder())) return true;
  // The interrupted run's retrieval never finished as far as anyone knows.
  return Remove(folder_) && Rename(previous_folder(), folder_);
}

bool MessageFolderBackup::MoveAside() {
  if (!Exists(folder_)) return true;
  moved_ = Rename(folder_, previous_folder());
  return moved_;
}

bool MessageFolderBackup::DiscardPrevious() {
  if (!moved_) return true;
  moved_ = false;
  // Renamed first: once the deletion has begun, the copy must never be taken for
  // messages worth restoring.
  return Rename(previous_folder(), discard_folder()) && Remove(discard_folder());
}

bool MessageFolderBackup::RestorePrevious() {
  if (!Remove(folder_)) return false;
  if (!moved_) return true;
  if (!Rename(previous_folder(), folder_)) return false;
  moved_ = false;
  return true;
}

}  // namespace MRTTAV
