// The all-users message folders are shared by every user of the product. A user
// who may write there must not be able to turn root's preloaded retrieval against
// another user's files by planting a symbolic link (or a folder of their own with
// a link inside) where the product folder was.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/folder_snapshot.h"
#include "tests/e2e/inboxer_server_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

// The attacker: an ordinary user in the product's group, here the usual "nobody".
constexpr uid_t kAttackerUid = 65534;
constexpr gid_t kAttackerGid = 65534;
// The owner of the folder the attacker aims at.
constexpr uid_t kVictimUid = 12345;

constexpr char kSuccess[] = "Successfully retrieved messages.";

// Runs `attack` in a child that has dropped to the attacker's user and group;
// true when it ran and reported success. Only system calls happen in the child.
template <typename Attack>
bool AsAttacker(Attack attack) {
  const pid_t child = fork();
  if (child == 0) {
    const gid_t groups[] = {kAttackerGid};
    if (setgroups(1, groups) != 0 || setgid(kAttackerGid) != 0 || setuid(kAttackerUid) != 0 ||
        getuid() != kAttackerUid) {
      _exit(2);
    }
    _exit(attack() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Every folder below `folder`, the folder itself included.
std::vector<fs::path> FoldersBelow(const fs::path& folder) {
  std::vector<fs::path> folders{folder};
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_directory() && !entry.is_symlink()) folders.push_back(entry.path());
  }
  return folders;
}

class SharedFolderTest : public InboxerServerTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "needs root: the attack is an unprivileged user's against root's run";
    }
    WritePreload(MessagesDocument({InlineMessage("welcome", 100, "welcome")}));
    ASSERT_TRUE(StartServer());
    // The package's doing: the all-users folder belongs to the product's group, of
    // which the attacker is a member, and the way there is open to every user.
    fs::permissions(root_.path(), fs::perms(0755));
    ASSERT_TRUE(fs::create_directory(root_.path() / "common"));
    ASSERT_EQ(chown((root_.path() / "common").c_str(), 0, kAttackerGid), 0);
    ASSERT_EQ(chmod((root_.path() / "common").c_str(), 02775), 0);
  }

  fs::path ProductFolder() const { return PreloadedLanguageFolder().parent_path(); }
  fs::path Victim() const { return root_.path() / "victim"; }

  // Another user's folder shaped like a product folder.
  void WriteVictim() {
    WriteFolder(Victim(), {{"en/MessageCache1/Messages/Messages.xml", "the victim's own"},
                           {"en/notes.txt", "private notes"}});
    for (const auto& entry : fs::recursive_directory_iterator(Victim())) {
      ASSERT_EQ(lchown(entry.path().c_str(), kVictimUid, kVictimUid), 0);
    }
    ASSERT_EQ(chown(Victim().c_str(), kVictimUid, kVictimUid), 0);
  }
};

TEST_F(SharedFolderTest, SharedFoldersAreTheGroupsNeverEveryones) {
  ProgramResult first = RunInboxer({"-p"});
  ASSERT_EQ(LastLine(first.out), kSuccess);
  for (const fs::path& folder : FoldersBelow(root_.path() / "common")) {
    SCOPED_TRACE(folder.string());
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02775u);
    EXPECT_EQ(st.st_gid, kAttackerGid) << "the group of the all-users folder is kept";
  }
}

TEST_F(SharedFolderTest, RootsPreloadedRunFollowsNoPlantedLink) {
  struct Case {
    const char* name;
    bool (*attack)(const char* product, const char* aside, const char* victim_en);
  };
  const Case kCases[] = {
      {"the product folder becomes a link to another user's folder",
       [](const char* product, const char* aside, const char* victim_en) {
         std::string victim(victim_en);
         victim.resize(victim.size() - 3);  // the folder above "/en"
         return rename(product, aside) == 0 && symlink(victim.c_str(), product) == 0;
       }},
      {"the product folder becomes the attacker's own, the language folder a link",
       [](const char* product, const char* aside, const char* victim_en) {
         return rename(product, aside) == 0 && mkdir(product, 0775) == 0 &&
                symlink(victim_en, (std::string(product) + "/en").c_str()) == 0;
       }},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    fs::remove_all(root_.path() / "common/Mirat");
    fs::remove_all(Victim());
    ProgramResult first = RunInboxer({"-p"});
    ASSERT_EQ(LastLine(first.out), kSuccess);
    WriteVictim();
    const FolderSnapshot victim_before = SnapshotFolder(Victim());

    const std::string product = ProductFolder().string();
    const std::string aside = product + ".old";
    const std::string victim_en = (Victim() / "en").string();
    ASSERT_TRUE(AsAttacker([&] { return row.attack(product.c_str(), aside.c_str(),
                                                   victim_en.c_str()); }));

    ProgramResult second = RunInboxer({"-p"});
    EXPECT_NE(LastLine(second.out), kSuccess) << second.out;
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(SnapshotFolder(Victim()), victim_before) << "not set aside, deleted or written";
    for (const auto& entry : fs::recursive_directory_iterator(Victim())) {
      struct stat st;
      ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, kVictimUid) << entry.path();
    }
    EXPECT_TRUE(fs::is_symlink(row.attack == kCases[0].attack ? ProductFolder()
                                                              : PreloadedLanguageFolder()))
        << "the link itself stays where the attacker put it";
  }
}

}  // namespace
}  // namespace MRTTAV::testing
