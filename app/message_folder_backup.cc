#include "app/message_folder_backup.h"

#include <utility>

#include "app/inboxer_names.h"
#include "tav/folders.h"
#include "tav/platform/files.h"

namespace MRTTAV {
namespace {

// Anything at all at `path`, a dangling link included.
bool Exists(const WStringEx& path) {
  platform::FileInfo info;
  return platform::GetFileInfo(path, &info);
}

// Deletes a folder tree, a file or a link (never what it points to); true when
// nothing is left at `path`. The folder functions follow no link below the data
// folders: a language folder replaced by a link to someone else's folder is
// removed as a link, its target untouched.
bool Remove(const WStringEx& path) {
  platform::FileInfo info;
  if (!platform::GetFileInfo(path, &info)) return true;  // nothing there
  if (info.kind == platform::EntryKind::kFolder && !info.is_link) return DeleteFolderTree(path);
  return platform::DeleteFile(path).ok();
}

// A rename within one folder: atomic, so a crash leaves the entry under one of
// the two names.
bool Rename(const WStringEx& from, const WStringEx& to) {
  return platform::MoveEntry(from, to).ok();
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
