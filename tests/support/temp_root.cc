/*
 * Points the TAV_ROOT environment variable at a newly created, randomly named folder under the
 * system temporary folder for as long as a TempRoot lives. On destruction it restores the earlier
 * value, or unsets the variable if there was none, and removes the folder. Small helpers read,
 * write, inspect and list files for tests.
 */
#include "tests/support/temp_root.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace MRTTAV::testing {

TempRoot::TempRoot() {
  const char* previous = std::getenv("TAV_ROOT");
  if (previous != nullptr) {
    had_previous_ = true;
    previous_ = previous;
  }
  std::random_device device;
  std::mt19937_64 random(device());
  auto base = std::filesystem::temp_directory_path();
  // create_directory returns false when the name already exists, so a collision just draws another
  // name; after 100 failures path_ stays empty and the test fails.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << "tavtest-" << std::hex << random();
    auto candidate = base / name.str();
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      break;
    }
  }
  if (path_.empty()) ADD_FAILURE() << "could not create a temporary TAV_ROOT";
  setenv("TAV_ROOT", path_.c_str(), 1);
}

TempRoot::~TempRoot() {
  if (had_previous_) {
    setenv("TAV_ROOT", previous_.c_str(), 1);
  } else {
    unsetenv("TAV_ROOT");
  }
  std::error_code error;
  if (!path_.empty()) {
    // Clear read-only files and folders first so that removal cannot fail on them.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      // perm_options::add keeps the existing bits and only adds the owner's read, write and
      // execute bits.
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
    }
    std::filesystem::remove_all(path_, error);
  }
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  // Every missing parent folder is created first, so a fresh path below the root can be written
  // directly.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

unsigned ModeOf(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return 0;
  // perms::mask keeps 07777, so a file with mode 0640 gives 0640 (416 in decimal).
  return static_cast<unsigned>(status.permissions() & std::filesystem::perms::mask);
}

std::set<std::string> FolderNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename());
  }
  return names;
}

}  // namespace MRTTAV::testing
