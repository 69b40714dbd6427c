/*
 * Checks where each location function points, first with TAV_ROOT set, then from HOME, the XDG
 * variables, TMPDIR and the fixed /tmp and /var/lib/tav places. Each test changes the process
 * environment through a ScopedEnvironment, which puts back the values it first saw when it goes
 * out of scope, so no test leaks variables into the next. Some checks also look at folders on
 * disk, because the temporary and locks folders are expected to exist once asked for.
 */
#include "tav/platform/locations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/support/temp_root.h"

namespace MRTTAV::platform {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one scope and puts the previous values back.
class ScopedEnvironment {
 public:
  void Set(const char* name, std::optional<std::string> value) {
    // Only the first Set of a name records the old value. A later Set of the same name, as the
    // TMPDIR test does, must not overwrite the original with the test's own value.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      // nullopt records that the variable was unset, so the destructor unsets it again rather than
      // setting it to an empty string.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class LocationsTest : public testing::TempRootTest {};

TEST_F(LocationsTest, EverythingBelowTavRoot) {
  ScopedEnvironment environment;
  // The expected paths are built from the root without the two slashes, so they must be dropped.
  environment.Set("TAV_ROOT", root_.str() + "//");  // trailing slashes do not count
  const std::wstring root = root_.wstr();
  EXPECT_EQ(RegistryDatabasePath(true), root + L"/registry/HKLM.db");
  EXPECT_EQ(RegistryDatabasePath(false), root + L"/registry/HKCU.db");
  EXPECT_EQ(CommonAppDataFolder(), root + L"/common");
  EXPECT_EQ(UserAppDataFolder(), root + L"/user");
  EXPECT_EQ(TempFolder(), root + L"/tmp");
  EXPECT_EQ(LocksFolder(), root + L"/locks");
  EXPECT_TRUE(fs::is_directory(root_.path() / "tmp")) << "made on demand";
  EXPECT_TRUE(fs::is_directory(root_.path() / "locks"));
}

TEST_F(LocationsTest, StandardPlacesWithoutTavRoot) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg_config;
    std::optional<std::string> xdg_data;
    std::wstring hkcu;
    std::wstring user_data;
  };
  const std::wstring home = root_.wstr() + L"/home";
  // The second row's data folder ends in a slash that must be dropped. The third row shows that
  // non-absolute XDG values fall back to HOME, as if they were unset.
  const Case kCases[] = {
      {"home fallbacks", std::nullopt, std::nullopt, home + L"/.config/tav/registry/HKCU.db",
       home + L"/.local/share/tav"},
      {"XDG folders", "/xdg/config", "/xdg/data/", L"/xdg/config/tav/registry/HKCU.db",
       L"/xdg/data/tav"},
      {"relative XDG folders are ignored", "config", "data", home + L"/.config/tav/registry/HKCU.db",
       home + L"/.local/share/tav"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    // A fresh environment per row, so each row's variables are restored before the next row sets
    // its own.
    ScopedEnvironment environment;
    environment.Set("TAV_ROOT", std::nullopt);
    environment.Set("HOME", root_.str() + "/home");
    environment.Set("XDG_CONFIG_HOME", row.xdg_config);
    environment.Set("XDG_DATA_HOME", row.xdg_data);
    // The machine-wide HKLM and common paths stay under /var/lib/tav whatever HOME and XDG say.
    EXPECT_EQ(RegistryDatabasePath(true), L"/var/lib/tav/registry/HKLM.db");
    EXPECT_EQ(RegistryDatabasePath(false), row.hkcu);
    EXPECT_EQ(CommonAppDataFolder(), L"/var/lib/tav/common");
    EXPECT_EQ(UserAppDataFolder(), row.user_data);
  }
}

TEST_F(LocationsTest, TemporaryFolderWithoutTavRoot) {
  ScopedEnvironment environment;
  environment.Set("TAV_ROOT", std::nullopt);
  // The trailing slash is dropped here too, and the folder is made if missing.
  environment.Set("TMPDIR", root_.str() + "/own-tmp/");
  EXPECT_EQ(TempFolder(), root_.wstr() + L"/own-tmp");
  EXPECT_TRUE(fs::is_directory(root_.path() / "own-tmp"));

  // The per-user folder in /tmp: a folder of this user that nobody else may enter.
  environment.Set("TMPDIR", std::nullopt);
  const std::wstring expected = L"/tmp/tav-" + std::to_wstring(getuid());
  ASSERT_EQ(TempFolder(), expected);
  struct stat st;
  ASSERT_EQ(lstat(("/tmp/tav-" + std::to_string(getuid())).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, getuid());
  // No permission bits for group or others, so the per-user folder is private to its owner.
  EXPECT_EQ(st.st_mode & 077, 0u);

  ASSERT_EQ(LocksFolder(), L"/tmp/tav-locks");
  ASSERT_EQ(stat("/tmp/tav-locks", &st), 0);
  // World-writable with the sticky bit (01777): every user can make lock files there, but only
  // delete their own.
  EXPECT_EQ(st.st_mode & 07777, 01777u);
}

TEST_F(LocationsTest, TheRunningProgram) {
  const std::wstring path = ExecutablePath();
  // The name of the test binary itself.
  EXPECT_EQ(fs::path(path).filename(), "platform_tests");
  EXPECT_EQ(ExecutableFolder(), fs::path(path).parent_path().wstring());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(UserName().empty());
}

}  // namespace
}  // namespace MRTTAV::platform
