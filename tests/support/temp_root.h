// A fresh TAV_ROOT for one test: every registry hive, application-data folder,
// temporary folder and lock of the framework lives below it, and it is removed
// afterwards.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace MRTTAV::testing {

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::wstring wstr() const { return path_.wstring(); }

 private:
  std::filesystem::path path_;
  std::string previous_;
  bool had_previous_ = false;
};

// A test fixture that gives each test its own TempRoot.
class TempRootTest : public ::testing::Test {
 protected:
  TempRoot root_;
};

// Reads a whole file as bytes; empty when missing.
std::string ReadFileBytes(const std::filesystem::path& path);
// Writes bytes to a file, creating its folder.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
// The permission bits of a file or folder (07777); 0 when it is missing.
unsigned ModeOf(const std::filesystem::path& path);
// The names in a folder, so that a test can see that no temporary file was left.
std::set<std::string> FolderNames(const std::filesystem::path& folder);

}  // namespace MRTTAV::testing
