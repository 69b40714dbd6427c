#include "tav/folders.h"

#include <cwchar>

#include "tav/platform/files.h"
#include "tav/platform/locations.h"

namespace MRTTAV {
namespace {

// Above the all-users folder: the usual system folder modes. The all-users folder
// and everything the framework makes below it are shared by the product's users
// through their group, never by everyone.
constexpr uint32_t kSystemFolderMode = 0755;

// The mode of a new folder at `path`: shared for the all-users folder and below
// it, the user's umask anywhere else.
uint32_t NewFolderMode(const std::wstring& path) {
  const std::wstring common = platform::CommonAppDataFolder();
  const bool shared = path.size() >= common.size() && path.compare(0, common.size(), common) == 0 &&
                      (path.size() == common.size() || path[common.size()] == L'/');
  return shared ? platform::kSharedFolderMode : platform::kUserFolderMode;
}

WStringEx ParentOf(const WStringEx& path) {
  size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos || slash == 0 ? WStringEx() : path.Left(slash);
}

}  // namespace

bool GetCommonAppDataFolder(WStringEx& dest) {
  dest = platform::CommonAppDataFolder();
  if (!platform::IsFolder(dest)) {
    WStringEx parent = ParentOf(dest);
    if (!parent.empty()) platform::CreateFolderPath(parent, kSystemFolderMode);
    platform::CreateFolder(dest, platform::kSharedFolderMode);
  }
  return true;
}

WStringEx GetUserAppDataFolder() {
  WStringEx path = platform::UserAppDataFolder();
  if (!path.empty()) platform::CreateFolderPath(path, platform::kPrivateFolderMode);
  return path;
}

bool GetUserAppDataFolder(wchar_t* dest, size_t& capacity) {
  const WStringEx path = GetUserAppDataFolder();
  const bool fits = !path.empty() && dest != nullptr && path.size() < capacity;
  if (fits) wcscpy(dest, path.c_str());
  capacity = path.size();
  return fits;
}

bool FolderExists(const WStringEx& path) { return !path.empty() && platform::IsFolder(path); }

bool FileExists(const WStringEx& path) {
  return !path.empty() && platform::FileOpenableForReading(path);
}

platform::Status CreateFolderTree(const WStringEx& path) {
  return platform::CreateFolderPath(path, NewFolderMode);
}

bool CreateFolderOf(const WStringEx& path) {
  const WStringEx parent = ParentOf(path);
  return !parent.empty() && CreateFolderTree(parent).ok();
}

bool DeleteFolderTree(const WStringEx& path) { return platform::RemoveFolderTree(path).ok(); }

platform::Status CopyFolder(const WStringEx& destination, const WStringEx& source) {
  // First the way the desktop shell copies when it asks nothing: read-only files
  // in the way are replaced. When that fails, once more file by file as CopyFile
  // does, which covers a file that was busy for a moment but leaves a read-only
  // file in the way a failure.
  if (platform::CopyFolderTree(destination, source, platform::CopyMode::kOverwriteReadOnly,
                               NewFolderMode)
          .ok()) {
    return platform::Status();
  }
  return platform::CopyFolderTree(destination, source, platform::CopyMode::kOverwrite,
                                  NewFolderMode);
}

}  // namespace MRTTAV
