/*
 * Checks and joins local paths named by the server. Separators are first normalized to "/".
 * IsContainedLocalPath then rejects a leading "/", a drive prefix or any ".." segment, and
 * JoinLocalPath appends the path to a non-empty folder only when that check passes.
 */
#include "framework/cache/local_path.h"

namespace MRTTAV {
namespace {

bool IsDriveSpecifier(const WStringEx& path) {
  if (path.size() < 2 || path[1] != L':') return false;
  const wchar_t letter = path[0];
  return (letter >= L'a' && letter <= L'z') || (letter >= L'A' && letter <= L'Z');
}

}  // namespace

WStringEx NormalizeLocalPath(const WStringEx& local_path) {
  WStringEx normalized = local_path;
  normalized.Replace(L'\\', L'/');
  return normalized;
}

bool IsContainedLocalPath(const WStringEx& local_path) {
  const WStringEx path = NormalizeLocalPath(local_path);
  if (!path.empty() && path[0] == L'/') return false;
  if (IsDriveSpecifier(path)) return false;
  size_t start = 0;
  // Using <= makes the segment after the last "/" count too, so "a/.." is caught.
  while (start <= path.size()) {
    size_t end = path.find(L'/', start);
    if (end == WStringEx::npos) end = path.size();
    // Only a whole ".." segment is refused; "..a" or "a.." pass.
    if (path.compare(start, end - start, L"..") == 0) return false;
    start = end + 1;
  }
  return true;
}

bool JoinLocalPath(const WStringEx& folder, const WStringEx& local_path, WStringEx& path) {
  path.clear();
  if (folder.empty() || !IsContainedLocalPath(local_path)) return false;
  const WStringEx relative = NormalizeLocalPath(local_path);
  if (relative.empty()) {
    path = folder;
  } else if (folder.back() == L'/') {
    path = folder + relative;
  } else {
    path = folder + L"/" + relative;
  }
  return true;
}

}  // namespace MRTTAV
