// The folders of download jobs below the all-users data, which every user of the
// product shares: the download manager runs what a job folder holds, so a job
// folder is its user's alone, and the shared folders above it are sticky so that
// no member can remove or replace another member's job folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "framework/jobs/dlx_params.h"
#include "tests/context/context_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kDescription[] =
    L"<dlx_params base_regkey=\"\" id=\"upd1\" title=\"Update\" download_url=\"https://h/f\" "
    L"download_dir=\"\"><downloads><download url=\"a.bin\" size=\"3\"/></downloads></dlx_params>";

class JobFolderTest : public ContextTest {
 protected:
  WStringEx Downloads() const { return Common(L"/Mirat/Downloads/L1_S1"); }
  fs::path JobFolder() const { return fs::path(std::wstring(Downloads())) / "upd1"; }
  bool Prepare() {
    CDownloadJobParams params;
    const WStringEx text = kDescription;
    return params.PrepareDownloadJob(kProductKey, Downloads(), nullptr, text.c_str(),
                                     static_cast<uint32_t>(text.size()), L"", true) &&
           params.WriteDownloadParameters();
  }
};

TEST_F(JobFolderTest, AJobFolderIsItsUsersAloneInStickySharedFolders) {
  ASSERT_TRUE(Prepare());
  EXPECT_EQ(ModeOf(JobFolder()) & 022, 0u) << std::oct << ModeOf(JobFolder());
  EXPECT_TRUE(fs::exists(JobFolder() / "dlx_params.xml"));
  for (const fs::path& shared : {JobFolder().parent_path(), JobFolder().parent_path().parent_path()}) {
    SCOPED_TRACE(shared.string());
    EXPECT_EQ(ModeOf(shared), 03775u) << std::oct << ModeOf(shared);
  }
}

// Folders that an earlier version made writable by the group are closed when a
// job is prepared again; a job folder another user made is not used.
TEST_F(JobFolderTest, AnOpenJobFolderIsClosedAndAnotherUsersIsRefused) {
  fs::create_directories(JobFolder());
  fs::permissions(JobFolder(), static_cast<fs::perms>(02775));
  fs::permissions(JobFolder().parent_path(), static_cast<fs::perms>(02775));
  ASSERT_TRUE(Prepare());
  EXPECT_EQ(ModeOf(JobFolder()) & 022, 0u) << std::oct << ModeOf(JobFolder());
  EXPECT_NE(ModeOf(JobFolder().parent_path()) & 01000, 0u) << "the shared folder is sticky now";

  if (geteuid() != 0) GTEST_SKIP() << "needs root: the job folder is given to another user";
  fs::remove(JobFolder() / "dlx_params.xml");
  ASSERT_EQ(chown(JobFolder().c_str(), 65534, 65534), 0);
  EXPECT_FALSE(Prepare());
  EXPECT_FALSE(fs::exists(JobFolder() / "dlx_params.xml"));
}

}  // namespace
}  // namespace MRTTAV::testing
