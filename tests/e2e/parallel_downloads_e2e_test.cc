// The benchmark catalog (1,000 messages, 1,000 downloads) retrieved with the
// downloads one after the other and four at once: the same cache, byte for byte.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tav/registry.h"
#include "tests/app/folder_snapshot.h"
#include "tests/e2e/inboxer_server_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kInboxerKey[] = L"SOFTWARE\\Mirat\\Inboxer";
constexpr char kSuccess[] = "Successfully retrieved messages.";

using ParallelDownloadsTest = InboxerServerTest;

TEST_F(ParallelDownloadsTest, SequentialAndParallelLeaveTheSameCache) {
  ProgramResult catalog = RunProgram(BENCH_CATALOG_BINARY, {catalog_.string()});
  ASSERT_EQ(catalog.exit_code, 0) << catalog.err;
  ASSERT_TRUE(StartServer());

  FolderSnapshot caches[2];
  const uint32_t kConnections[2] = {1, 4};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("connections " + std::to_string(kConnections[run]));
    fs::remove_all(LanguageFolder());
    ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, kInboxerKey, L"MaxHostConnections", kConnections[run]));
    ProgramResult result = RunInboxer();
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(LastLine(result.out), kSuccess);
    caches[run] = SnapshotFolder(CacheMessages());
  }
  // Every message's download is there, so the comparison below covers them.
  size_t downloads = 0;
  for (const auto& [path, bytes] : caches[0]) {
    if (path.ends_with("/image.bin") && bytes != kFolderEntry) ++downloads;
  }
  EXPECT_EQ(downloads, 1000u);
  EXPECT_EQ(caches[0].size(), caches[1].size());
  for (const auto& [path, bytes] : caches[0]) {
    auto other = caches[1].find(path);
    if (other == caches[1].end() || other->second != bytes) {
      ADD_FAILURE() << "differs: " << path;
      break;
    }
  }
}

}  // namespace
}  // namespace MRTTAV::testing
