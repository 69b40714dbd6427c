/*
 * Captures a folder tree as a map from relative path to content, and writes such a map back, so
 * that tests can compare a folder before and after a run.
 */
#include "tests/app/folder_snapshot.h"

#include <algorithm>
#include <vector>

#include "tests/support/temp_root.h"

namespace MRTTAV::testing {

FolderSnapshot SnapshotFolder(const std::filesystem::path& folder) {
  FolderSnapshot snapshot;
  std::error_code error;
  // The error_code overloads keep a missing or unreadable folder from throwing; it simply yields
  // an empty snapshot.
  if (!std::filesystem::is_directory(folder, error)) return snapshot;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    // generic_string uses "/" on every platform, so keys read like "a/b.txt".
    const std::string name = entry.path().lexically_relative(folder).generic_string();
    if (entry.is_symlink()) {
      snapshot[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      snapshot[name] = kFolderEntry;
    } else {
      snapshot[name] = ReadFileBytes(entry.path());
    }
  }
  return snapshot;
}

void WriteFolder(const std::filesystem::path& folder, const FolderSnapshot& content) {
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : content) {
    if (bytes == kFolderEntry) {
      std::filesystem::create_directories(folder / name);
    } else {
      WriteFileBytes(folder / name, bytes);
    }
  }
}

std::vector<std::string> EntryNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted, so the order of the directory listing does not affect comparisons.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace MRTTAV::testing
