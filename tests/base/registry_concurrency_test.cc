// Several processes, and several threads of one process, writing one hive at once:
// every write that reported success is there afterwards.
#include <unistd.h>

#include <cwchar>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tav/registry.h"
#include "tests/base/registry_worker_runner.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

constexpr wchar_t kSharedKey[] = L"Software\\Shared";  // where the worker writes
constexpr int kWriters = 4;
constexpr int kWritesEach = 200;

// Checks that the shared key holds exactly "p<i>-<n>" = "<i>:<n>" for every writer i
// and n < kWritesEach, and that each writer's values enumerate in its own order.
void ExpectEveryWrite() {
  std::vector<RegValueEntry> values;
  ASSERT_TRUE(RegEnumValues(HKEY_CURRENT_USER, kSharedKey, values).ok());
  EXPECT_EQ(values.size(), static_cast<size_t>(kWriters * kWritesEach));
  std::map<int, int> next;  // writer -> the n expected next in enumeration order
  for (const RegValueEntry& value : values) {
    int writer = -1;
    int n = -1;
    ASSERT_EQ(std::swscanf(value.name.c_str(), L"p%d-%d", &writer, &n), 2) << value.name.ToUtf8();
    EXPECT_EQ(n, next[writer]) << "writer " << writer;
    next[writer] = n + 1;
    EXPECT_EQ(value.Text(), WStringEx::Format(L"%d:%d", writer, n));
  }
  for (int writer = 0; writer < kWriters; ++writer) EXPECT_EQ(next[writer], kWritesEach);
}

class RegistryConcurrencyTest : public testing::TempRootTest {};

TEST_F(RegistryConcurrencyTest, ProcessesWritingAtOnceLoseNothing) {
  // The workers wait for the end of a pipe, so they start together, on a hive that
  // does not exist yet: they also race to create it.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> workers;
  for (int i = 0; i < kWriters; ++i) {
    workers.push_back(testing::StartRegistryWorker(
        {"write", std::to_string(i), std::to_string(kWritesEach), std::to_string(start[0])},
        {start[1]}));
  }
  close(start[0]);
  close(start[1]);
  for (pid_t pid : workers) EXPECT_EQ(testing::WaitForRegistryWorker(pid), 0);
  ExpectEveryWrite();
}

TEST_F(RegistryConcurrencyTest, ProcessesCreatingTheHiveAtOnceAllSucceed) {
  // The moment of creation is short, so the race is run several times, half of them
  // on an empty file (a new SQLite database, not yet a registry).
  constexpr int kRounds = 20;
  constexpr int kCreators = 12;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    testing::TempRoot fresh;
    if (round % 2 == 1) testing::WriteFileBytes(fresh.path() / "registry" / "HKCU.db", "");
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> workers;
    for (int i = 0; i < kCreators; ++i) {
      workers.push_back(
          testing::StartRegistryWorker({"write", std::to_string(i), "1", std::to_string(start[0])},
                                       {start[1]}));
    }
    close(start[0]);
    close(start[1]);
    for (pid_t pid : workers) EXPECT_EQ(testing::WaitForRegistryWorker(pid), 0);
    std::vector<RegValueEntry> values;
    ASSERT_TRUE(RegEnumValues(HKEY_CURRENT_USER, kSharedKey, values).ok());
    EXPECT_EQ(values.size(), static_cast<size_t>(kCreators));
  }
}

TEST_F(RegistryConcurrencyTest, ThreadsWritingAtOnceLoseNothing) {
  std::vector<std::thread> threads;
  std::vector<int> failures(kWriters, 0);
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([i, &failures] {
      for (int n = 0; n < kWritesEach; ++n) {
        WStringEx name = WStringEx::Format(L"p%d-%d", i, n);
        WStringEx text = WStringEx::Format(L"%d:%d", i, n);
        if (!RegWriteString(HKEY_CURRENT_USER, kSharedKey, name, text) ||
            RegReadString(HKEY_CURRENT_USER, kSharedKey, name) != text) {
          ++failures[i];
        }
        // Key creation and enumeration in between, as subsystems do.
        RegCreateKey(HKEY_CURRENT_USER, WStringEx::Format(L"Software\\T%d\\K%d", i, n % 7));
        WStringList keys;
        RegEnumSubkeys(HKEY_CURRENT_USER, WStringEx::Format(L"Software\\T%d", i), keys);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
  ExpectEveryWrite();
  WStringList keys;
  ASSERT_TRUE(RegEnumSubkeys(HKEY_CURRENT_USER, L"Software\\T0", keys).ok());
  EXPECT_EQ(keys.size(), 7u);
}

}  // namespace
}  // namespace MRTTAV
