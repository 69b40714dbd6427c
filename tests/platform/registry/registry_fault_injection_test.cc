// The registry over its file seam: the same answers through the real database files
// and the wrapper that fails nothing, and a failed open or commit reaches the caller
// with its code and its reason, leaving the hive as it was. Only the commit
// that creates a hive's schema goes without syncing; every later one keeps NORMAL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/platform/registry/registry_files.h"
#include "tav/platform/registry_store.h"
#include "tav/registry.h"
#include "tests/support/faulty_registry_files.h"
#include "tests/support/status_matchers.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using platform::Hive;
using platform::RegistryFileOp;
using platform::RegistryFiles;
using platform::RegistryStore;
using platform::RegValue;
using platform::ScopedRegistryFiles;
using platform::Status;
using platform::StatusCode;
using testing::FaultyRegistryFiles;
using testing::HasCode;
using testing::IsError;

constexpr wchar_t kKey[] = L"Software\\Mirat";

class RegistrySeamTest : public testing::TempRootTest {
 protected:
  RegistryStore& store_ = RegistryStore::Of(Hive::kCurrentUser);
  std::string database() const { return (root_.path() / "registry" / "HKCU.db").string(); }
};

class RegistryContractTest : public RegistrySeamTest, public ::testing::WithParamInterface<bool> {
 protected:
  RegistryFiles& files() { return GetParam() ? wrapper_ : RegistryFiles::Real(); }
  FaultyRegistryFiles wrapper_;
};

TEST_P(RegistryContractTest, SameAnswersThroughEither) {
  ScopedRegistryFiles use(files());
  ASSERT_TRUE(store_.SetValue(kKey, L"v", platform::kRegSz, {'x', 0}).ok());
  RegValue value;
  EXPECT_THAT(store_.GetValue(kKey, L"v", &value), HasCode(StatusCode::kOk));
  EXPECT_EQ(value.data, (std::vector<uint8_t>{'x', 0}));
  EXPECT_THAT(store_.DeleteKeyTree(kKey), HasCode(StatusCode::kOk));
  EXPECT_THAT(store_.GetValue(kKey, L"v", &value), HasCode(StatusCode::kNotFound));

  // A file that is no database: the same reason either way.
  testing::TempRoot elsewhere;
  const std::string garbage_path = (elsewhere.path() / "registry" / "HKCU.db").string();
  testing::WriteFileBytes(garbage_path, std::string(4096, 'g'));
  EXPECT_THAT(store_.GetValue(kKey, L"v", &value),
              IsError(StatusCode::kCorrupt, "read " + garbage_path + ": file is not a database"));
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

  FaultyRegistryFiles faulty;
  faulty.Fail(RegistryFileOp::kOpenDatabase, "disk I/O error");
  RegValue value;
  {
    ScopedRegistryFiles use(faulty);
    EXPECT_THAT(store_.GetValue(kKey, L"v", &value),
                IsError(StatusCode::kIo, "open database " + database() + ": disk I/O error"));
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"v"), L"kept") << "only the first open fails";
  }
  EXPECT_EQ(faulty.calls(RegistryFileOp::kOpenDatabase), 2);
  EXPECT_EQ(faulty.failures(), 1);
}

TEST_F(RegistrySeamTest, AFailedCommitWritesNothingAndTheNextWriteWorks) {
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", L"old"));
  FaultyRegistryFiles faulty;
  faulty.Fail(RegistryFileOp::kCommitDatabase, "database or disk is full", 1, "HKCU.db", 1,
              StatusCode::kNoSpace);
  {
    ScopedRegistryFiles use(faulty);
    EXPECT_THAT(store_.SetValue(kKey, L"v", platform::kRegSz, {'n', 0, 'e', 0, 'w', 0}),
                IsError(StatusCode::kNoSpace,
                        "commit database " + database() + ": database or disk is full"));
    EXPECT_TRUE(RegWriteNumber(HKEY_CURRENT_USER, kKey, L"n", 7)) << "only the first fails";
  }
  EXPECT_EQ(faulty.calls(RegistryFileOp::kCommitDatabase), 2);
  EXPECT_EQ(faulty.failures(), 1);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"v"), L"old");
  uint32_t number = 0;
  EXPECT_TRUE(RegReadNumber(HKEY_CURRENT_USER, kKey, L"n", number));
  EXPECT_EQ(number, 7u);
}

// Notes the synchronous setting of the connection of every commit it hands on.
class SyncSettingRecorder : public FaultyRegistryFiles {
 public:
  Status CommitDatabase(const std::string& path, sqlite3_stmt* commit) override {
    sqlite3_stmt* query = nullptr;
    int setting = -1;
    if (sqlite3_prepare_v2(sqlite3_db_handle(commit), "PRAGMA synchronous", -1, &query,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(query) == SQLITE_ROW) {
      setting = sqlite3_column_int(query, 0);
    }
    sqlite3_finalize(query);
    settings.push_back(setting);
    return FaultyRegistryFiles::CommitDatabase(path, commit);
  }
  std::vector<int> settings;
};

TEST_F(RegistrySeamTest, OnlyTheSchemaOfANewHiveIsCommittedWithoutSync) {
  constexpr int kOff = 0;
  constexpr int kNormal = 1;
  // The fixture's root is new: the first write creates the hive.
  SyncSettingRecorder recorder;
  {
    ScopedRegistryFiles use(recorder);
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", L"one"));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"v", L"two"));
  }
  EXPECT_EQ(recorder.settings, (std::vector<int>{kOff, kNormal, kNormal}));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kKey, L"v"), L"two");
}

}  // namespace
}  // namespace MRTTAV
