// Databases that are missing, unusable, damaged, replaced or moved: the registry
// answers "missing" or fails cleanly, and never damages what it cannot use.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tav/registry.h"
#include "tav/platform/registry_store.h"
#include "tav/platform/text.h"
#include "tests/base/registry_worker_runner.h"
#include "tests/support/status_matchers.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using platform::Hive;
using platform::RegistryStore;
using platform::RegValue;
using platform::StatusCode;
using testing::HasCode;

constexpr wchar_t kKey[] = L"Software\\Mirat";

class RegistryFaultsTest : public testing::TempRootTest {
 protected:
  // One store object serves the current user hive throughout. Its database path follows TAV_ROOT
  // at each call, as EachTavRootHasItsOwnRegistry shows through DatabasePath.
  RegistryStore& store_ = RegistryStore::Of(Hive::kCurrentUser);
  // Both paths derive from the temporary root: <root>/registry/HKCU.db.
  fs::path folder() const { return root_.path() / "registry"; }
  fs::path database() const { return folder() / "HKCU.db"; }

  // Every call fails as one on a hive that cannot be used, with `code` as its kind
  // (the root key aside); the value-level helpers fail, and the key-level ones tell
  // why, not as if the key were merely missing.
  void ExpectUnusable(StatusCode code) {
    RegValue value;
    std::vector<std::wstring> names;
    std::vector<RegValue> values;
    std::vector<RegValueEntry> entries;
    WStringList subkeys;
    // Every call runs while the array is built, in this order, before any check. A value-level
    // failure therefore cannot hide a key-level one.
    const platform::Status calls[] = {
        store_.GetValue(kKey, L"v", &value),
        store_.ListSubkeys(kKey, &names),
        store_.ListValues(kKey, &values),
        store_.KeyExists(kKey),
        store_.SetValue(kKey, L"v", platform::kRegSz, {}),
        store_.CreateKey(kKey),
        store_.DeleteKeyTree(kKey),
        store_.DeleteValue(kKey, L"v"),
        RegKeyExists(HKEY_CURRENT_USER, kKey),
        RegCreateKey(HKEY_CURRENT_USER, kKey),
        RegDeleteKeyTree(HKEY_CURRENT_USER, kKey),
        RegEnumValues(HKEY_CURRENT_USER, kKey, entries),
        RegEnumSubkeys(HKEY_CURRENT_USER, kKey, subkeys),
    };
    for (const platform::Status& status : calls) {
      // IsUnusableHive separates these failures from a plain kNotFound, which a missing key or
      // database gives.
      EXPECT_TRUE(platform::IsUnusableHive(status)) << status;
      EXPECT_THAT(status, HasCode(code));
    }
    // The plain helpers have no status to return: reads give an empty string and writes and
    // deletes give false.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"v"), L"");
    EXPECT_FALSE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", L"x"));
    EXPECT_FALSE(RegWriteNumber(HKEY_CURRENT_USER, kKey, L"n", 1));
    EXPECT_FALSE(RegDeleteValueCreating(HKEY_CURRENT_USER, kKey, L"v"));
  }
};

TEST_F(RegistryFaultsTest, MissingDatabaseReadsAsEmptyAndCreatesNothing) {
  RegValue value;
  // The list starts non-empty so that the empty result on the root key proves ListSubkeys clears
  // its output.
  std::vector<std::wstring> names{L"stale"};
  std::vector<RegValue> values;
  EXPECT_THAT(store_.GetValue(kKey, L"v", &value), HasCode(StatusCode::kNotFound));
  EXPECT_THAT(store_.ListSubkeys(kKey, &names), HasCode(StatusCode::kNotFound));
  EXPECT_THAT(store_.ListValues(kKey, &values), HasCode(StatusCode::kNotFound));
  EXPECT_THAT(store_.DeleteValue(kKey, L"v"), HasCode(StatusCode::kNotFound));
  EXPECT_THAT(store_.DeleteKeyTree(kKey), HasCode(StatusCode::kNotFound));
  // Deleting a value from a database that does not exist reports false rather than creating
  // anything.
  EXPECT_FALSE(RegDeleteValueExisting(HKEY_CURRENT_USER, kKey, L"v"));
  EXPECT_THAT(store_.KeyExists(kKey), HasCode(StatusCode::kNotFound));
  // A missing key is an ordinary answer from the key-level helpers too.
  std::vector<RegValueEntry> entries;
  WStringList subkeys;
  EXPECT_THAT(RegKeyExists(HKEY_CURRENT_USER, kKey), HasCode(StatusCode::kNotFound));
  EXPECT_THAT(RegEnumValues(HKEY_CURRENT_USER, kKey, entries), HasCode(StatusCode::kNotFound));
  EXPECT_THAT(RegEnumSubkeys(HKEY_CURRENT_USER, kKey, subkeys), HasCode(StatusCode::kNotFound));
  EXPECT_THAT(RegDeleteKeyTree(HKEY_CURRENT_USER, kKey), HasCode(StatusCode::kNotFound));
  // The root of an empty hive is there, with nothing in it.
  EXPECT_TRUE(store_.KeyExists(L"").ok());
  EXPECT_THAT(store_.ListSubkeys(L"", &names), HasCode(StatusCode::kOk));
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(GetServerDataQuery(kKey), L"");
  // No read or failed delete above created the registry folder.
  EXPECT_FALSE(fs::exists(folder()));

  // The first successful write creates the user database only; the machine hive stays absent.
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", L"x"));
  EXPECT_TRUE(fs::is_regular_file(database()));
  EXPECT_FALSE(fs::exists(folder() / "HKLM.db"));
}

TEST_F(RegistryFaultsTest, DirectoryInPlaceOfTheDatabaseIsUnavailable) {
  // A directory at the database path fails with kIo and is left as it was.
  fs::create_directories(database());
  ExpectUnusable(StatusCode::kIo);
  EXPECT_TRUE(fs::is_directory(database()));
}

TEST_F(RegistryFaultsTest, FileInPlaceOfTheFolderIsUnavailable) {
  // A file at the folder's path fails with kUnavailable, and its bytes are left intact.
  testing::WriteFileBytes(folder(), "not a folder");
  ExpectUnusable(StatusCode::kUnavailable);
  EXPECT_EQ(testing::ReadFileBytes(folder()), "not a folder");
}

TEST_F(RegistryFaultsTest, GarbageFileIsUnavailableAndLeftAlone) {
  std::string garbage;
  // A fixed, repeatable 8192-byte pattern, which the registry must report as corrupt.
  for (int i = 0; i < 8192; ++i) garbage += static_cast<char>((i * 131 + 7) & 0xFF);
  testing::WriteFileBytes(database(), garbage);
  ExpectUnusable(StatusCode::kCorrupt);
  EXPECT_EQ(testing::ReadFileBytes(database()), garbage);
  // No write-ahead log file appears beside it, so the garbage was never opened for writing.
  EXPECT_FALSE(fs::exists(database().string() + "-wal"));
}

TEST_F(RegistryFaultsTest, ForeignSqliteDatabaseIsUnavailable) {
  // A valid SQLite header with a schema version this registry does not know.
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", L"x"));
  std::string bytes = testing::ReadFileBytes(database());
  ASSERT_GT(bytes.size(), 64u);
  // The companions are removed so only the altered main file is left to open, without a stale log
  // replaying over it.
  fs::remove(database());
  fs::remove(database().string() + "-wal");
  fs::remove(database().string() + "-shm");
  bytes[60] = 0x7F;  // user_version, big-endian at offset 60
  testing::WriteFileBytes(database(), bytes);
  ExpectUnusable(StatusCode::kCorrupt);
}

TEST_F(RegistryFaultsTest, DamagedPagesFailReadsWithoutCrashing) {
  for (int i = 0; i < 200; ++i) {
    // 200 keys with 300-character values spread the data over many pages past the first 4096
    // bytes.
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, WStringEx::Format(L"%s\\K%d", kKey, i), L"v",
                               WStringEx(300, L'x')));
  }
  // Switching TAV_ROOT away closes the connection, which moves everything into the
  // database file; then every page after the header page is overwritten.
  std::string path = root_.str();
  {
    testing::TempRoot elsewhere;
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", L"elsewhere"));
    std::string bytes = testing::ReadFileBytes(database());
    // More than 8192 bytes guarantees at least one page lies past the header page being kept.
    ASSERT_GT(bytes.size(), 8192u);
    for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
    testing::WriteFileBytes(database(), bytes);
  }
  // Leaving the inner TempRoot's scope put TAV_ROOT back to this fixture's root, so the reads
  // below open the damaged file.
  ASSERT_EQ(std::getenv("TAV_ROOT"), path);
  RegValue value;
  // K7's row sits in an overwritten page: the store reports kCorrupt, the read helper gives an
  // empty string and the write fails.
  EXPECT_THAT(store_.GetValue(L"Software\\Mirat\\K7", L"v", &value),
              HasCode(StatusCode::kCorrupt));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, L"Software\\Mirat\\K7", L"v"), L"");
  EXPECT_FALSE(RegWriteString(HKEY_CURRENT_USER, L"Software\\Mirat\\K7", L"v", L"y"));
}

TEST_F(RegistryFaultsTest, PathLongerThanThePlatformAllowsFailsCleanly) {
  struct Case {
    const char* name;
    std::string root;
  };
  const Case kCases[] = {
      {"longer than PATH_MAX", root_.str() + "/" + std::string(PATH_MAX, 'r')},
      {"component longer than NAME_MAX", root_.str() + "/" + std::string(NAME_MAX + 1, 'r')},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    setenv("TAV_ROOT", row.root.c_str(), 1);
    ExpectUnusable(StatusCode::kUnavailable);
  }
}

TEST_F(RegistryFaultsTest, EachTavRootHasItsOwnRegistry) {
  const std::string first = root_.str();
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", L"first"));
  {
    testing::TempRoot second;
    // A fresh root starts with an empty registry, with nothing carried over from the first one.
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"v"), L"");
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", L"second"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"only", L"second"));
    EXPECT_EQ(store_.DatabasePath(), second.wstr() + L"/registry/HKCU.db");

    // Switching TAV_ROOT back and forth within one process reopens the matching database each
    // time.
    setenv("TAV_ROOT", first.c_str(), 1);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"v"), L"first");
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"only"), L"");
    setenv("TAV_ROOT", second.str().c_str(), 1);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"v"), L"second");
  }
  // After the inner root's scope ends, reads go to the first registry again.
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"v"), L"first");
}

TEST_F(RegistryFaultsTest, DatabaseDeletedOrReplacedUnderTheSamePathIsNoticed) {
  const char* kFiles[] = {"HKCU.db", "HKCU.db-wal", "HKCU.db-shm"};
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", L"old"));
  fs::path saved = root_.path() / "saved";
  fs::create_directory(saved);
  // The log and shared-memory files are copied too, since the write may still live only in the
  // log.
  for (const char* file : kFiles) fs::copy_file(folder() / file, saved / file);

  for (const char* file : kFiles) fs::remove(folder() / file);
  // With all three files deleted the old value is gone instead of being served from a connection
  // still open on them.
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"v"), L"");
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", L"new"));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"v"), L"new");

  // A backup put back in place.
  for (const char* file : kFiles) {
    fs::remove(folder() / file);
    fs::copy_file(saved / file, folder() / file);
  }
  // Restoring the copies brings "old" back, so a file replaced at the same path is reopened, not
  // read through the earlier connection.
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"v"), L"old");
}

TEST_F(RegistryFaultsTest, MachineHiveReadsForUsersWhoMayNotWriteIt) {
  // Written by its owner, who is gone; another user (root drops to "nobody" in the
  // worker) or anyone facing a read-only file and folder must still read it, and is
  // refused writes.
  ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kKey, L"url", L"http://127.0.0.1/x"));
  {
    // Writing under another root closes this process's connection on the machine hive, leaving the
    // folder's files as a reader finds them.
    testing::TempRoot elsewhere;  // closes this process's connection
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kKey, L"url", L"elsewhere"));
  }
  fs::path machine = folder() / "HKLM.db";
  // Root ignores permission bits, so only a non-root run makes the files and folder read-only. A
  // root run relies on the worker dropping to "nobody".
  if (geteuid() != 0) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
      chmod((machine.string() + suffix).c_str(), 0444);
    }
    // A read-only folder also stops a reader from creating the -wal or -shm files it might
    // otherwise need.
    chmod(folder().c_str(), 0555);
  }
  EXPECT_EQ(testing::RunRegistryWorker({"read-only", "Software\\Mirat", "url",
                                        "http://127.0.0.1/x"}),
            0);
  // Write permission comes back so the temporary root can be cleaned up.
  chmod(folder().c_str(), 0755);
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey, L"url"), L"http://127.0.0.1/x");
}

}  // namespace
}  // namespace MRTTAV
