// The whole content of a folder as a value, for before/after comparisons.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace MRTTAV::testing {

// Path below the folder ("a/b.txt") to the file's bytes; a folder maps to
// kFolderEntry and a symbolic link to "-> " and its target. Empty when `folder`
// does not exist.
using FolderSnapshot = std::map<std::string, std::string>;
inline constexpr char kFolderEntry[] = "<folder>";

FolderSnapshot SnapshotFolder(const std::filesystem::path& folder);

// Writes each entry below `folder` (kFolderEntry makes a folder).
void WriteFolder(const std::filesystem::path& folder, const FolderSnapshot& content);

// The names of a folder's entries, sorted; empty when it does not exist.
std::vector<std::string> EntryNames(const std::filesystem::path& folder);

}  // namespace MRTTAV::testing
