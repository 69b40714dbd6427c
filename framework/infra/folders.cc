#include "tav/folders.h"

#include <cwchar>
#include <vector>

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
uint32_t NewFolderMode(const WStringEx& path) {
  const std::wstring common = platform::CommonAppDataFolder();
  const bool shared = path.size() >= common.size() && path.compare(0, common.size(), common) == 0 &&
                      (path.size() == common.size() || path[common.size()] == L'/');
  return shared ? platform::kSharedFolderMode : platform::kUserFolderMode;
}

WStringEx Join(const WStringEx& folder, const std::wstring& name) {
  if (!folder.empty() && folder.back() == L'/') return folder + name;
  return folder + L"/" + name;
}

WStringEx ParentOf(const WStringEx& path) {
  size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos || slash == 0 ? WStringEx() : path.Left(slash);
}

// How one copy walk treats what it meets.
struct CopyWalk {
  platform::CopyMode mode;
  platform::FileInfo destination;  // never copied into itself
};

bool IsDestination(const WStringEx& folder, const CopyWalk& walk) {
  platform::FileInfo info;
  return platform::GetFileInfo(folder, &info) && info.device == walk.destination.device &&
         info.inode == walk.destination.inode;
}

// Copies the entries of `source` into `destination`, sub-folders by the same walk.
// Files are copied, sub-folders descended into; links and special files are
// passed over (a link in the shared cache would copy whatever it names). The first failure stops the walk.
bool CopyFolderTree(const WStringEx& destination, const WStringEx& source, const CopyWalk& walk) {
  std::vector<platform::FolderEntry> entries;
  if (!platform::ListFolder(source, &entries).ok()) return false;
  CreateFolderTree(destination);
  for (const auto& entry : entries) {
    const WStringEx from = Join(source, entry.name);
    const WStringEx to = Join(destination, entry.name);
    if (entry.kind == platform::EntryKind::kFolder && !entry.is_link) {
      if (!IsDestination(from, walk) && !CopyFolderTree(to, from, walk)) return false;
    } else if (entry.kind == platform::EntryKind::kFile && !entry.is_link) {
      if (!platform::CopyFile(from, to, walk.mode).ok()) return false;
    }
  }
  return true;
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

bool CreateFolderTree(const WStringEx& path, WStringEx* failure) {
  if (platform::NativePath(path).empty()) {  // too long: nothing is made of it
    if (failure != nullptr) *failure = L"mkdir " + path + L": the path is too long";
    return false;
  }
  // The folders to make are the prefixes that end before a separator, and the
  // path itself; an empty prefix (the root of an absolute path) is nothing to
  // make. The usual cases, the folder or its parent there already, cost a look
  // or a look and the creation, where trying each level would cost a creation
  // attempt per level. Otherwise looking from the longest prefix back to the
  // first that is a folder finds what is missing, made then shortest first.
  if (platform::IsFolder(path)) return true;
  // Mostly the parent is there: then the one creation attempt is all it takes.
  platform::Status made = platform::CreateFolder(path, NewFolderMode(path));
  if (made.ok()) return true;
  std::vector<size_t> missing;  // prefix lengths, longest first
  for (size_t end = path.size(); end > 0 && !platform::IsFolder(path.Left(end));) {
    missing.push_back(end);
    const size_t slash = path.rfind(L'/', end - 1);
    end = slash == std::wstring::npos ? 0 : slash;
  }
  if (missing.empty()) return true;
  for (auto end = missing.rbegin(); end != missing.rend(); ++end) {
    made = platform::CreateFolder(path.Left(*end), NewFolderMode(path.Left(*end)));
  }
  if (made.ok() || FolderExists(path)) return true;
  if (failure != nullptr) *failure = WStringEx::FromUtf8(made.message());
  return false;
}

bool CreateFolderOf(const WStringEx& path) {
  const WStringEx parent = ParentOf(path);
  return !parent.empty() && CreateFolderTree(parent);
}

bool DeleteFolderTree(const WStringEx& path) { return platform::RemoveFolderTree(path).ok(); }

bool CopyFolder(const WStringEx& destination, const WStringEx& source) {
  CreateFolderTree(destination);
  CopyWalk walk{platform::CopyMode::kOverwriteReadOnly, {}};
  if (!FolderExists(destination) || !platform::GetFileInfo(destination, &walk.destination)) {
    return false;
  }
  // First the way the desktop shell copies when it asks nothing: read-only files
  // in the way are replaced. When that fails, once more file by file as CopyFile
  // does, which covers a file that was busy for a moment but leaves a read-only
  // file in the way a failure.
  if (CopyFolderTree(destination, source, walk)) return true;
  walk.mode = platform::CopyMode::kOverwrite;
  return CopyFolderTree(destination, source, walk);
}

}  // namespace MRTTAV
