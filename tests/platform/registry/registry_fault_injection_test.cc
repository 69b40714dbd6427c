// The registry over the file system seam: the same answers through the real file
// system and the wrapper that fails nothing, and a failed open or commit reaches the
// caller as kUnavailable with its reason, leaving the hive as it was. Only the commit
// that creates a hive's schema goes without syncing; every later one keeps NORMAL.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/platform/file_system.h"
#include "tav/platform/registry_store.h"
#include "tav/registry.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using platform::FileOp;
using platform::FileSystem;
using platform::Hive;
using platform::RegistryStore;
using platform::RegResult;
using platform::RegStatus;
using platform::RegValue;
using platform::ScopedFileSystem;
using testing::FaultyFileSystem;

constexpr wchar_t kKey[] = L"Software\\Mirat";

class RegistrySeamTest : public testing::TempRootTest {
 protected:
  RegistryStore& store_ = RegistryStore::Of(Hive::kCurrentUser);
  std::string database() const { return (root_.path() / "registry" / "HKCU.db").string(); }
};

class RegistryContractTest : public RegistrySeamTest, public ::testing::WithParamInterface<bool> {
 protected:
  FileSystem& file_system() { return GetParam() ? wrapper_ : FileSystem::Real(); }
  FaultyFileSystem wrapper_;
};

TEST_P(RegistryContractTest, SameAnswersThroughEither) {
  ScopedFileSystem use(file_system());
  ASSERT_TRUE(store_.SetValue(kKey, L"v", platform::kRegSz, {'x', 0}).ok());
  RegValue value;
  EXPECT_EQ(store_.GetValue(kKey, L"v", &value), RegStatus::kOk);
  EXPECT_EQ(value.data, (std::vector<uint8_t>{'x', 0}));
  EXPECT_EQ(store_.DeleteKeyTree(kKey), RegStatus::kOk);
  EXPECT_EQ(store_.GetValue(kKey, L"v", &value), RegStatus::kNotFound);

  // A file that is no database: the same reason either way.
  testing::TempRoot elsewhere;
  const std::string garbage_path = (elsewhere.path() / "registry" / "HKCU.db").string();
  testing::WriteFileBytes(garbage_path, std::string(4096, 'g'));
  RegResult result = store_.GetValue(kKey, L"v", &value);
  EXPECT_EQ(result, RegStatus::kUnavailable);
  EXPECT_EQ(result.reason().message(), "read " + garbage_path + ": file is not a database");
}

INSTANTIATE_TEST_SUITE_P(RealAndWrapped, RegistryContractTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Wrapped" : "Real"; });

TEST_F(RegistrySeamTest, AnUnopenableDatabaseIsUnavailableWithItsReason) {
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", L"kept"));
  {
    // A call on another root moves the connection there, so the next call here opens.
    testing::TempRoot elsewhere;
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", L"elsewhere"));
  }

  FaultyFileSystem faulty;
  faulty.Fail(FileOp::kOpenDatabase, "disk I/O error");
  RegValue value;
  {
    ScopedFileSystem use(faulty);
    RegResult result = store_.GetValue(kKey, L"v", &value);
    EXPECT_EQ(result, RegStatus::kUnavailable);
    EXPECT_EQ(result.reason().message(), "open database " + database() + ": disk I/O error");
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"v"), L"kept") << "only the first open fails";
  }
  EXPECT_EQ(faulty.calls(FileOp::kOpenDatabase), 2);
  EXPECT_EQ(faulty.failures(), 1);
}

TEST_F(RegistrySeamTest, AFailedCommitWritesNothingAndTheNextWriteWorks) {
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", L"old"));
  FaultyFileSystem faulty;
  faulty.Fail(FileOp::kCommitDatabase, "database or disk is full", 1, "HKCU.db");
  {
    ScopedFileSystem use(faulty);
    RegResult result = store_.SetValue(kKey, L"v", platform::kRegSz, {'n', 0, 'e', 0, 'w', 0});
    EXPECT_EQ(result, RegStatus::kUnavailable);
    EXPECT_EQ(result.reason().message(),
              "commit database " + database() + ": database or disk is full");
    EXPECT_TRUE(RegWriteNumber(HKEY_CURRENT_USER, kKey, L"n", 7)) << "only the first fails";
  }
  EXPECT_EQ(faulty.calls(FileOp::kCommitDatabase), 2);
  EXPECT_EQ(faulty.failures(), 1);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"v"), L"old");
  uint32_t number = 0;
  EXPECT_TRUE(RegReadNumber(HKEY_CURRENT_USER, kKey, L"n", number));
  EXPECT_EQ(number, 7u);
}

// Notes the synchronous setting of the connection of every commit it hands on.
class SyncSettingRecorder : public FaultyFileSystem {
 public:
  platform::Status CommitDatabase(const std::string& path, sqlite3_stmt* commit) override {
    sqlite3_stmt* query = nullptr;
    int setting = -1;
    if (sqlite3_prepare_v2(sqlite3_db_handle(commit), "PRAGMA synchronous", -1, &query,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(query) == SQLITE_ROW) {
      setting = sqlite3_column_int(query, 0);
    }
    sqlite3_finalize(query);
    settings.push_back(setting);
    return FaultyFileSystem::CommitDatabase(path, commit);
  }
  std::vector<int> settings;
};

TEST_F(RegistrySeamTest, OnlyTheSchemaOfANewHiveIsCommittedWithoutSync) {
  constexpr int kOff = 0;
  constexpr int kNormal = 1;
  // The fixture's root is new: the first write creates the hive.
  SyncSettingRecorder recorder;
  {
    ScopedFileSystem use(recorder);
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", L"one"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", L"two"));
  }
  EXPECT_EQ(recorder.settings, (std::vector<int>{kOff, kNormal, kNormal}));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"v"), L"two");
}

}  // namespace
}  // namespace MRTTAV
