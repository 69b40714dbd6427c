#include "app/destination_copy.h"

#include <filesystem>
#include <system_error>

#include "tav/folders.h"
#include "tav/platform/files.h"

namespace MRTTAV {
namespace {

// The absolute, normalised form of a path with its links resolved as far as it
// exists; empty when it cannot be had.
std::filesystem::path Resolved(const WStringEx& path) {
  const std::string native = platform::NativePath(path);
  if (native.empty()) return {};
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(native, error);
  if (error) return {};
  return resolved;
}

// True when `inner` is `outer` or lies below it.
bool IsWithin(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty last element of a trailing "/"
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// A single folder name: the target must be a sub-folder of the destination.
bool IsPlainName(const WStringEx& name) {
  return !name.empty() && name != L"." && name != L".." && name.Find(L'/') < 0;
}

}  // namespace

WStringEx DestinationLanguageFolder(const WStringEx& destination, const WStringEx& language) {
  WStringEx folder = destination;
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  return folder + L"/" + language;
}

platform::Status CopyToDestination(const WStringEx& folder, const WStringEx& destination,
                                   const WStringEx& language) {
  if (!IsPlainName(language) || destination.empty()) {
    return platform::Status::InvalidArgument("copy to " + destination.ToUtf8() + ": the language " +
                                             language.ToUtf8() + " is no folder name");
  }
  if (!FolderExists(folder)) return platform::Status::NotFound("copy from " + folder.ToUtf8() + ": no such folder");
  const WStringEx target = DestinationLanguageFolder(destination, language);
  const std::filesystem::path source_path = Resolved(folder);
  const std::filesystem::path target_path = Resolved(target);
  if (source_path.empty() || target_path.empty() || IsWithin(source_path, target_path) ||
      IsWithin(target_path, source_path)) {
    return platform::Status::InvalidArgument("copy to " + target.ToUtf8() + ": it is " +
                                             folder.ToUtf8() + " or holds it or lies inside it");
  }
  if (FolderExists(target)) {
    if (platform::Status deleted = platform::RemoveFolderTree(target); !deleted.ok()) return deleted;
  }
  return CopyFolder(target, folder);
}

}  // namespace MRTTAV
