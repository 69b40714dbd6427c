/*
 * Decides which URLs and files a page may make the framework open or read. Paths are compared part
 * by part after SplitPath drops empty and "." parts and rejects any "..", so "/a//b/./c" matches
 * "/a/b/c". IsInsideFolders and PlacesBelow apply the same test, and PlacesBelow also yields the
 * relative rest, which the platform file calls resolve below each folder. FitPageBuffer bounds
 * token-replaced text to a fixed size.
 */
#include "framework/presentation/page_safety.h"

#include "framework/presentation/page_command.h"
#include "tav/platform/files.h"

namespace MRTTAV {
namespace {

constexpr std::wstring_view kFileScheme = L"file://";

// The path's parts without empty and "." parts; false when one is "..".
bool SplitPath(const WStringEx& path, WStringList& parts) {
  size_t at = 0;
  // For "/a/", the loop yields the parts "", "a" and "", keeps only "a", and ends once at passes
  // the size.
  while (at <= path.size()) {
    size_t slash = path.find(L'/', at);
    if (slash == WStringEx::npos) slash = path.size();
    const WStringEx part = path.substr(at, slash - at);
    // One ".." anywhere rejects the whole path, even "/a/b/../b".
    if (part == L"..") return false;
    if (!part.empty() && part != L".") parts.push_back(part);
    at = slash + 1;
  }
  return true;
}

}  // namespace

WStringEx FileUrlToPath(const WStringEx& url) {
  if (!url.StartsWithNoCase(kFileScheme)) return WStringEx();
  return UrlUnescape(std::wstring_view(url).substr(kFileScheme.size()));
}

bool IsInsideFolders(const WStringEx& path, const WStringList& folders) {
  WStringList path_parts;
  if (!path.StartsWith(L"/") || !SplitPath(path, path_parts)) return false;
  for (const WStringEx& folder : folders) {
    WStringList folder_parts;
    if (!folder.StartsWith(L"/") || !SplitPath(folder, folder_parts)) continue;
    // The path needs more parts than the folder, so "/c" is not inside "/c" but "/c/p.html" is.
    if (path_parts.size() <= folder_parts.size()) continue;
    if (std::equal(folder_parts.begin(), folder_parts.end(), path_parts.begin())) return true;
  }
  return false;
}

bool IsOpenablePageUrl(const WStringEx& url, const WStringList& folders) {
  if (url.StartsWithNoCase(L"http://") || url.StartsWithNoCase(L"https://")) return true;
  const WStringEx path = FileUrlToPath(url);
  // Unlike IsOpenableByDesktop, this keeps any query or fragment as part of the path.
  return !path.empty() && IsInsideFolders(path, folders);
}

namespace {

// Each of `folders` that `path` lies below, with the part of `path` below it.
std::vector<std::pair<WStringEx, WStringEx>> PlacesBelow(const WStringEx& path,
                                                        const WStringList& folders) {
  std::vector<std::pair<WStringEx, WStringEx>> places;
  WStringList path_parts;
  if (!path.StartsWith(L"/") || !SplitPath(path, path_parts)) return places;
  for (const WStringEx& folder : folders) {
    WStringList folder_parts;
    if (!folder.StartsWith(L"/") || !SplitPath(folder, folder_parts)) continue;
    if (path_parts.size() <= folder_parts.size() ||
        !std::equal(folder_parts.begin(), folder_parts.end(), path_parts.begin())) {
      continue;
    }
    WStringEx relative;
    for (size_t i = folder_parts.size(); i < path_parts.size(); ++i) {
      if (!relative.empty()) relative += L"/";
      relative += path_parts[i];
    }
    places.emplace_back(folder, relative);
  }
  return places;
}

}  // namespace

bool IsOpenableByDesktop(const WStringEx& url, const WStringList& folders) {
  if (url.StartsWithNoCase(L"http://") || url.StartsWithNoCase(L"https://")) return true;
  const WStringEx path = FileUrlToPath(url.substr(0, url.find_first_of(L"?#")));
  for (const auto& [folder, relative] : PlacesBelow(path, folders)) {
    // The file has to exist as a regular file below some folder; the first folder where the check
    // succeeds decides.
    if (platform::CheckRegularFileBelow(folder, relative).ok()) return true;
  }
  return false;
}

platform::Status ReadPageFile(const WStringEx& path, const WStringList& folders,
                              std::string* bytes) {
  // A path below no folder reports this denial; otherwise the result is the last folder's read
  // status.
  platform::Status status = platform::Status::PermissionDenied(
      "read " + path.ToUtf8() + ": not below the message caches or the UI folder");
  for (const auto& [folder, relative] : PlacesBelow(path, folders)) {
    status = platform::ReadRegularFileBelow(folder, relative, kMaxPageFileBytes, bytes);
    if (status.ok()) break;
  }
  return status;
}

WStringEx FitPageBuffer(const WStringEx& original, const WStringEx& replaced, size_t capacity) {
  // With capacity 1024, a replaced text of 1023 characters is kept. At 1024 characters the
  // original is kept instead, and an original that is also too long is cut to 1023 characters.
  if (replaced.size() < capacity) return replaced;
  if (original.size() < capacity) return original;
  return original.Left(capacity - 1);
}

}  // namespace MRTTAV
