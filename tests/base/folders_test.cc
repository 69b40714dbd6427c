/*
 * Exercises the folder helpers against a fresh temporary root from TempRootTest, in which the
 * common and per-user data folders resolve to root/common and root/user. The helpers covered are
 * data-folder lookup, existence checks, and tree creation, deletion and copying. Tests set the
 * process umask around creation calls and restore it afterwards, because the modes of new folders
 * depend on it. One test installs a FaultyFileSystem through ScopedFileSystem to count removals
 * and inject a failure. Another group plants directory links below the data folders, before or
 * after a folder has been used, and checks that every operation through them fails while the
 * linked folder stays as it was. Tests that need a folder of another owner skip unless run as
 * root.
 */
#include "tav/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tav/platform/files.h"
#include "tests/support/faulty_file_system.h"
#include "tests/platform/probe/probe_client.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

class FoldersTest : public testing::TempRootTest {
 protected:
  // Joins a relative path to the temporary root in the wide form the helpers take. FsPath gives
  // the same path for std::filesystem checks.
  WStringEx Path(const std::string& relative) const { return (root_.path() / relative).wstring(); }
  fs::path FsPath(const std::string& relative) const { return root_.path() / relative; }
  // Sixty message folders below user/cache/Messages, m7 read-only.
  void MakeMessageTree() const {
    // Each folder holds one non-empty file and one empty file, so the tree has many folders and
    // files for the deletion tests.
    for (int i = 0; i < 60; ++i) {
      const std::string folder = "user/cache/Messages/m" + std::to_string(i);
      WriteFileBytes(FsPath(folder + "/body.html"), "body");
      WriteFileBytes(FsPath(folder + "/image.bin"), "");
    }
    // Mode 0555 removes write permission on m7, so its files cannot be unlinked until the folder
    // is made writable again. A deletion of the tree must cope with that.
    fs::permissions(FsPath("user/cache/Messages/m7"), fs::perms(0555));
  }
};

// Keeps the permission bits and the setuid, setgid and sticky bits of the entry itself, not of a
// link's target. When lstat fails it returns 0, so a missing entry never matches an expected mode.
mode_t ModeOf(const fs::path& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(FoldersTest, ApplicationDataFolders) {
  WStringEx common;
  // Asking for the common folder also creates it, as the directory check below shows.
  EXPECT_TRUE(GetCommonAppDataFolder(common));
  EXPECT_EQ(common, root_.wstr() + L"/common");
  EXPECT_TRUE(fs::is_directory(FsPath("common")));

  const std::wstring user = root_.wstr() + L"/user";
  struct Case {
    const char* name;
    size_t capacity;
    bool copied;
  };
  // With L the length of the user path, capacity L+1 copies and capacity L does not, so capacity
  // must include the terminator. Every row gets L back, without the terminator. This differs from
  // the file-version form, whose reported length counts the terminator.
  const Case kCases[] = {
      {"room to spare", 300, true},
      {"exactly the terminator's room", user.size() + 1, true},
      {"no room for the terminator", user.size(), false},
      {"no room at all", 0, false},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    wchar_t buffer[300];
    wcscpy(buffer, L"untouched");
    size_t capacity = row.capacity;
    EXPECT_EQ(GetUserAppDataFolder(buffer, capacity), row.copied);
    EXPECT_EQ(capacity, user.size());
    EXPECT_EQ(std::wstring(buffer), row.copied ? user : L"untouched");
  }
  EXPECT_EQ(GetUserAppDataFolder(), user);
  EXPECT_TRUE(fs::is_directory(FsPath("user")));
  // The user folder is created with mode 0700, owner only.
  EXPECT_EQ(ModeOf(FsPath("user")), 0700u);
}

TEST_F(FoldersTest, WhatExists) {
  WriteFileBytes(FsPath("folder/file.txt"), "x");
  // The link lets the table show that FolderExists follows a link to a folder and that FileExists
  // is false for it.
  fs::create_directory_symlink(FsPath("folder"), FsPath("folder-link"));
  struct Case {
    const char* name;
    WStringEx path;
    bool folder;
    bool file;
  };
  const Case kCases[] = {
      {"empty", L"", false, false},
      {"folder", Path("folder"), true, false},
      {"folder with slash", Path("folder/"), true, false},
      {"link to a folder", Path("folder-link"), true, false},
      {"file", Path("folder/file.txt"), false, true},
      {"missing", Path("folder/none.txt"), false, false},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FolderExists(row.path), row.folder);
    EXPECT_EQ(FileExists(row.path), row.file);
  }
}

TEST_F(FoldersTest, AFileHeldByAnotherProcessCountsAsMissing) {
  WriteFileBytes(FsPath("held.txt"), "x");
  // The child process prints "held" once it has the file open. Reading that line orders the check
  // after the hold. Release ends the hold and returns the child's exit code.
  testing::ProbeProcess probe({"hold-file", FsPath("held.txt").string()});
  ASSERT_TRUE(probe.started());
  ASSERT_EQ(probe.ReadLine(), "held");
  // While another process holds the file, FileExists reports false. Once the hold is released it
  // reports true again.
  EXPECT_FALSE(FileExists(Path("held.txt")));
  EXPECT_EQ(probe.Release(), 0);
  EXPECT_TRUE(FileExists(Path("held.txt")));
}

// No new folder is writable by everyone: below the all-users folder the group
// shares them (setgid, so they keep its group), elsewhere the umask decides.
TEST_F(FoldersTest, CreateFolderTreeModes) {
  fs::create_directory(FsPath("a"));
  fs::permissions(FsPath("a"), fs::perms(0750));
  // With umask 022, a new folder outside the common tree comes out 0755, which is the mode checked
  // for a/b, a/b/c and a/b/c/d.
  const mode_t previous = umask(022);
  EXPECT_TRUE(CreateFolderTree(Path("a/b/c/d")).ok());
  // Below the common folder every new folder, common itself included, comes out 02775:
  // group-writable and setgid despite the 022 umask.
  EXPECT_TRUE(CreateFolderTree(Path("common/Mirat/Messages/L_S")).ok());
  umask(previous);
  EXPECT_EQ(ModeOf(FsPath("a")), 0750u) << "an existing folder keeps its access";
  for (const char* folder : {"a/b", "a/b/c", "a/b/c/d"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(ModeOf(FsPath(folder)), 0755u);
  }
  for (const char* folder : {"common", "common/Mirat", "common/Mirat/Messages/L_S"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(ModeOf(FsPath(folder)), 02775u);
  }
  WStringEx common;
  // Removing common and asking for it again shows that GetCommonAppDataFolder recreates it with
  // the same shared mode.
  fs::remove_all(FsPath("common"));
  EXPECT_TRUE(GetCommonAppDataFolder(common));
  EXPECT_EQ(ModeOf(FsPath("common")), 02775u);
  // Doubled and trailing separators are accepted, and x/y is still created.
  EXPECT_TRUE(CreateFolderTree(Path("x//y/")).ok());
  EXPECT_TRUE(fs::is_directory(FsPath("x/y")));
  EXPECT_TRUE(CreateFolderTree(Path("a/b")).ok()) << "existing is fine";
  WriteFileBytes(FsPath("file"), "x");
  // The error text is the failing step and path, followed by the system message for a path part
  // that is a file rather than a folder.
  EXPECT_EQ(CreateFolderTree(Path("file/sub")).message(),
            "mkdir " + FsPath("file/sub").string() + ": Not a directory");
  EXPECT_FALSE(CreateFolderTree(L"").ok());
  // A single name of 5000 characters is far longer than a file system accepts, so creation must
  // fail.
  EXPECT_FALSE(CreateFolderTree(root_.wstr() + L"/" + std::wstring(5000, L'z')).ok());
}

TEST_F(FoldersTest, CreateFolderTreeMakesWhatIsMissingAlongAnyPath) {
  fs::create_directories(FsPath("target/inside"));
  fs::create_directory_symlink(FsPath("target"), FsPath("link"));
  WriteFileBytes(FsPath("plain"), "x");
  struct Case {
    const char* name;
    const char* path;
    bool made;
    std::vector<const char*> folders;  // there afterwards
  };
  // The link row shows that creation follows a link to a folder outside the data folders. The ".."
  // row shows that a step back up is walked, so both p/q and p/r are made.
  const Case kCases[] = {
      {"through a link to a folder", "link/inside/new", true, {"target/inside/new"}},
      {"a step back up", "p/q/../r", true, {"p/q", "p/r"}},
      {"the path is a file", "plain", false, {}},
      {"below a file", "plain/x/y", false, {}},
      {"trailing separators", "s/t//", true, {"s/t"}},
  };
  // Umask 027 makes every newly created folder 0750, the mode checked for each listed folder.
  const mode_t previous = umask(027);
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CreateFolderTree(Path(row.path)).ok(), row.made);
    for (const char* folder : row.folders) {
      EXPECT_TRUE(fs::is_directory(FsPath(folder))) << folder;
      EXPECT_EQ(ModeOf(FsPath(folder)), 0750u) << folder;
    }
  }
  umask(previous);
  // The folder reached through the link already existed, so it keeps the mode it had. Only missing
  // folders take the umask.
  EXPECT_EQ(ModeOf(FsPath("target/inside")), ModeOf(FsPath("target"))) << "left as it was";
}

TEST_F(FoldersTest, DeleteFolderTreeTakesReadOnlyFilesAndLeavesLinkTargets) {
  WriteFileBytes(FsPath("tree/a.txt"), "a");
  WriteFileBytes(FsPath("tree/sub/b.txt"), "b");
  WriteFileBytes(FsPath("tree/sub/deeper/c.txt"), "c");
  // A read-only file and a read-only folder inside the tree must still be removed.
  fs::permissions(FsPath("tree/sub/b.txt"), fs::perms(0444));
  fs::permissions(FsPath("tree/sub/deeper"), fs::perms(0555));
  WriteFileBytes(FsPath("outside/keep.txt"), "keep");
  fs::permissions(FsPath("outside/keep.txt"), fs::perms(0444));
  // Two links inside the tree point outside it, one to a folder and one to a file. Deletion must
  // remove the links only, leaving keep.txt with its contents and its 0444 mode.
  fs::create_directory_symlink(FsPath("outside"), FsPath("tree/link-to-outside"));
  fs::create_symlink(FsPath("outside/keep.txt"), FsPath("tree/link-to-file"));

  EXPECT_TRUE(DeleteFolderTree(Path("tree")));
  EXPECT_FALSE(fs::exists(FsPath("tree")));
  EXPECT_EQ(ReadFileBytes(FsPath("outside/keep.txt")), "keep");
  EXPECT_EQ(ModeOf(FsPath("outside/keep.txt")), 0444u) << "a link's target is not touched";
  // Deleting a tree that is already gone fails, and so does naming a file instead of a folder.
  EXPECT_FALSE(DeleteFolderTree(Path("tree"))) << "nothing to enumerate";
  EXPECT_FALSE(DeleteFolderTree(Path("outside/keep.txt")));
}

// A file system seam sees every removal by path, and the first one that fails
// stops the walk: what went stays gone, the rest and the folder stay.
TEST_F(FoldersTest, DeleteFolderTreeStopsAtTheFirstEntryThatCannotGo) {
  for (const char* name : {"a", "b", "c"}) {
    WriteFileBytes(FsPath(std::string("tree/") + name + "/body.html"), name);
  }
  testing::FaultyFileSystem faulty;
  // The second file deletion fails with an I/O error and the first succeeds.
  faulty.Fail(platform::FileOp::kDeleteFile, "Input/output error", 2);
  {
    platform::ScopedFileSystem scoped(faulty);
    EXPECT_FALSE(DeleteFolderTree(Path("tree")));
  }
  // Trace: the first folder visited loses its body.html and is removed. The second folder's
  // body.html then fails, so the walk stops with two folders and tree itself still there.
  EXPECT_EQ(faulty.calls(platform::FileOp::kDeleteFile), 2);
  EXPECT_EQ(faulty.calls(platform::FileOp::kRemoveFolder), 1) << "the first emptied folder";
  EXPECT_EQ(testing::FolderNames(FsPath("tree")).size(), 2u);
  // Once the seam is gone, a second call removes what remains.
  EXPECT_TRUE(DeleteFolderTree(Path("tree")));
  EXPECT_FALSE(fs::exists(FsPath("tree")));
}

// A folder of many message folders is removed by several threads; a link among
// them still goes as a link.
TEST_F(FoldersTest, DeleteFolderTreeOfManyFolders) {
  MakeMessageTree();
  WriteFileBytes(FsPath("outside/keep.txt"), "keep");
  // A link to a folder outside sits among the message folders. Deleting the tree must remove the
  // link but leave keep.txt behind it.
  fs::create_directory_symlink(FsPath("outside"), FsPath("user/cache/Messages/link"));
  EXPECT_TRUE(DeleteFolderTree(Path("user/cache")));
  EXPECT_FALSE(fs::exists(FsPath("user/cache")));
  EXPECT_EQ(ReadFileBytes(FsPath("outside/keep.txt")), "keep");
}

// In the data folders, one folder of another user stops the removal with the rest
// of the tree still a folder; outside them a folder is the administrator's to
// name, and so is whose folders lie in it. Only root can give a folder away.
TEST_F(FoldersTest, DeleteFolderTreeAndFoldersOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  MakeMessageTree();
  // Once m30 belongs to another user, deletion below the user data folder fails, and m30's file is
  // still readable afterwards.
  ASSERT_EQ(chown(FsPath("user/cache/Messages/m30").c_str(), 65534, 65534), 0);
  EXPECT_FALSE(DeleteFolderTree(Path("user/cache")));
  EXPECT_EQ(ReadFileBytes(FsPath("user/cache/Messages/m30/body.html")), "body");
  ASSERT_EQ(chown(FsPath("user/cache/Messages/m30").c_str(), 0, 0), 0);
  EXPECT_TRUE(DeleteFolderTree(Path("user/cache")));

  WriteFileBytes(FsPath("elsewhere/theirs/x.txt"), "x");
  ASSERT_EQ(chown(FsPath("elsewhere/theirs").c_str(), 65534, 65534), 0);
  // Outside the data folders, the same foreign ownership does not stop the deletion.
  EXPECT_TRUE(DeleteFolderTree(Path("elsewhere")));
  EXPECT_FALSE(fs::exists(FsPath("elsewhere")));
}

TEST_F(FoldersTest, CopyFolderCopiesEverythingAndReplacesFiles) {
  WriteFileBytes(FsPath("src/a.txt"), "new a");
  WriteFileBytes(FsPath("src/.hidden"), "h");
  WriteFileBytes(FsPath("src/sub/b.txt"), "new b");
  fs::create_directory(FsPath("src/empty"));
  // The old a.txt is longer than its replacement, so any leftover bytes from an untruncated
  // overwrite would show in the comparison below.
  WriteFileBytes(FsPath("dst/a.txt"), "old a, longer than the new one");
  WriteFileBytes(FsPath("dst/sub/b.txt"), "old b");
  fs::permissions(FsPath("dst/sub/b.txt"), fs::perms(0444));
  WriteFileBytes(FsPath("dst/other.txt"), "stays");

  // The destination comes first and the source second. Files already in the destination but absent
  // from the source stay.
  EXPECT_TRUE(CopyFolder(Path("dst"), Path("src")).ok());
  EXPECT_EQ(ReadFileBytes(FsPath("dst/a.txt")), "new a");
  EXPECT_EQ(ReadFileBytes(FsPath("dst/.hidden")), "h");
  EXPECT_EQ(ReadFileBytes(FsPath("dst/sub/b.txt")), "new b") << "read-only files are replaced";
  EXPECT_TRUE(fs::is_directory(FsPath("dst/empty")));
  EXPECT_EQ(ReadFileBytes(FsPath("dst/other.txt")), "stays");

  const mode_t previous = umask(022);
  EXPECT_TRUE(CopyFolder(Path("new/deep/dst"), Path("src")).ok()) << "the destination tree is made";
  umask(previous);
  EXPECT_EQ(ReadFileBytes(FsPath("new/deep/dst/sub/b.txt")), "new b");
  // Intermediate folders made for a new destination follow the umask, 0755 here.
  EXPECT_EQ(ModeOf(FsPath("new/deep")), 0755u);
}

TEST_F(FoldersTest, CopyFolderFailures) {
  // Failure messages name the step (list, mkdir or copy to), the path and the system error text.
  EXPECT_EQ(CopyFolder(Path("dst"), Path("missing")).message(),
            "list " + FsPath("missing").string() + ": No such file or directory");
  // The destination is created before the source is listed, so a copy from a missing source still
  // leaves dst behind.
  EXPECT_TRUE(fs::is_directory(FsPath("dst"))) << "the destination is made first";
  WriteFileBytes(FsPath("src/a.txt"), "a");
  WriteFileBytes(FsPath("blocked"), "a file where the destination should be");
  EXPECT_EQ(CopyFolder(Path("blocked"), Path("src")).message(),
            "mkdir " + FsPath("blocked").string() + ": File exists");
  WriteFileBytes(FsPath("src2/sub"), "a file");
  fs::create_directories(FsPath("dst2/sub"));
  EXPECT_EQ(CopyFolder(Path("dst2"), Path("src2")).message(),
            "copy to " + FsPath("dst2/sub").string() + ": Is a directory")
      << "a folder where a file goes";
}

// A link planted below the application data folders leads nowhere: whatever is
// done through it fails, and the folder it names is left exactly as it was. The
// link itself can still be removed.
TEST_F(FoldersTest, NoLinkIsFollowedBelowTheDataFolders) {
  WriteFileBytes(FsPath("victim/en/x.txt"), "victim's");
  WriteFileBytes(FsPath("src/a.txt"), "a");
  for (const char* anchor : {"common", "user"}) {
    SCOPED_TRACE(anchor);
    const std::string product = std::string(anchor) + "/Mirat/Messages/L_S";
    fs::create_directories(FsPath(product).parent_path());
    fs::create_directory_symlink(FsPath("victim"), FsPath(product));
    const WStringEx en = Path(product + "/en");
    struct Case {
      const char* name;
      bool done;
    };
    // Each row's call runs as the array is initialised, in the listed order. Every one of them
    // must fail.
    const Case kCases[] = {
        {"create", CreateFolderTree(en + L"/new").ok()},
        {"delete", DeleteFolderTree(en)},
        {"copy into", CopyFolder(en + L"/copy", Path("src")).ok()},
        {"copy from", CopyFolder(Path("out"), en).ok()},
        {"set aside", platform::MoveEntry(en, en + L".previous").ok()},
        {"write", platform::WriteFileAtomically(en + L"/x.txt", "attacker's").ok()},
        {"delete a file", platform::DeleteFile(en + L"/x.txt").ok()},
        {"make writable", platform::ClearReadOnly(en + L"/x.txt").ok()},
    };
    for (const auto& row : kCases) EXPECT_FALSE(row.done) << row.name;
    EXPECT_EQ(testing::FolderNames(FsPath("victim")), std::set<std::string>{"en"});
    EXPECT_EQ(testing::FolderNames(FsPath("victim/en")), std::set<std::string>{"x.txt"});
    EXPECT_EQ(ReadFileBytes(FsPath("victim/en/x.txt")), "victim's");
    // Removing the planted link itself is allowed and takes only the link.
    EXPECT_TRUE(platform::DeleteFile(Path(product)).ok());
    EXPECT_TRUE(fs::exists(FsPath("victim/en/x.txt")));
  }
}

// A folder written into once is walked to again once a link has taken its
// place: what the first walk found does not let the second through the link.
TEST_F(FoldersTest, FolderSwappedForALinkAfterUseIsRefused) {
  WriteFileBytes(FsPath("victim/en/x.txt"), "victim's");
  const std::string product = "user/Mirat/Messages/L_S";
  const WStringEx en = Path(product + "/en");
  // The folder is created and written through once, so the helpers have walked this path before it
  // is moved aside and a link put in its place.
  ASSERT_TRUE(CreateFolderTree(en).ok());
  ASSERT_TRUE(platform::WriteFileAtomically(en + L"/x.txt", "ours").ok());
  fs::rename(FsPath(product), FsPath("set-aside"));
  fs::create_directory_symlink(FsPath("victim"), FsPath(product));
  EXPECT_FALSE(platform::WriteFileAtomically(en + L"/x.txt", "attacker's").ok());
  EXPECT_FALSE(platform::DeleteFile(en + L"/x.txt").ok());
  EXPECT_EQ(ReadFileBytes(FsPath("victim/en/x.txt")), "victim's");
  // The refused write did not land in the moved-aside folder either, which still holds the first
  // write.
  EXPECT_EQ(ReadFileBytes(FsPath("set-aside/en/x.txt")), "ours");
}

// The walk into one folder also keeps the folder above it for the next walk to a
// sibling; once that folder has been swapped for a link, the sibling is walked to
// afresh and refused.
TEST_F(FoldersTest, ParentSwappedForALinkAfterUseIsRefused) {
  WriteFileBytes(FsPath("victim/fr/x.txt"), "victim's");
  const std::string product = "user/Mirat/Messages/L_S";
  ASSERT_TRUE(CreateFolderTree(Path(product + "/en")).ok());
  ASSERT_TRUE(CreateFolderTree(Path(product + "/fr")).ok());
  ASSERT_TRUE(platform::WriteFileAtomically(Path(product + "/en/x.txt"), "ours").ok());
  fs::rename(FsPath(product), FsPath("set-aside"));
  fs::create_directory_symlink(FsPath("victim"), FsPath(product));
  // fr was only created, never written, so the walk to it starts from the parent kept from the
  // earlier walk to en. That parent is now a link, so the write is refused and lands neither in
  // victim nor in the set-aside copy.
  EXPECT_FALSE(platform::WriteFileAtomically(Path(product + "/fr/x.txt"), "attacker's").ok());
  EXPECT_EQ(ReadFileBytes(FsPath("victim/fr/x.txt")), "victim's");
  EXPECT_FALSE(fs::exists(FsPath("set-aside/fr/x.txt")));
}

TEST_F(FoldersTest, CopyFolderLeavesLinksBehind) {
  WriteFileBytes(FsPath("secret.txt"), "secret");
  WriteFileBytes(FsPath("src/a.txt"), "a");
  // The link inside the source is skipped. symlink_status is used so that even a link, dangling or
  // not, in the destination would fail the check.
  fs::create_symlink(FsPath("secret.txt"), FsPath("src/link.txt"));
  EXPECT_TRUE(CopyFolder(Path("dst"), Path("src")).ok());
  EXPECT_EQ(ReadFileBytes(FsPath("dst/a.txt")), "a");
  EXPECT_FALSE(fs::exists(fs::symlink_status(FsPath("dst/link.txt"))));
}

// Root works below the data folders only in folders root owns: the owner of a
// folder could swap its entries between two calls.
TEST_F(FoldersTest, RootRefusesAnotherUsersFolderBelowTheDataFolders) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: only a run as root refuses other owners";
  fs::create_directories(FsPath("common/Mirat/Messages/L_S/en"));
  WriteFileBytes(FsPath("common/Mirat/Messages/L_S/en/x.txt"), "x");
  ASSERT_EQ(chown(FsPath("common/Mirat/Messages/L_S").c_str(), 65534, 65534), 0);
  // With L_S owned by another user, creating, deleting and writing below it all fail even for
  // root, and x.txt keeps its contents.
  EXPECT_FALSE(CreateFolderTree(Path("common/Mirat/Messages/L_S/en/new")).ok());
  EXPECT_FALSE(DeleteFolderTree(Path("common/Mirat/Messages/L_S/en")));
  EXPECT_FALSE(platform::WriteFileAtomically(Path("common/Mirat/Messages/L_S/en/y.txt"), "y").ok());
  EXPECT_EQ(ReadFileBytes(FsPath("common/Mirat/Messages/L_S/en/x.txt")), "x");
  ASSERT_EQ(chown(FsPath("common/Mirat/Messages/L_S").c_str(), 0, 0), 0);
  EXPECT_TRUE(DeleteFolderTree(Path("common/Mirat/Messages/L_S/en")));
}

TEST_F(FoldersTest, CopyFolderIntoItsOwnSubfolderEnds) {
  WriteFileBytes(FsPath("src/a.txt"), "a");
  // Copying src into its own new subfolder finishes, and the new folder is not copied into itself.
  EXPECT_TRUE(CopyFolder(Path("src/backup"), Path("src")).ok());
  EXPECT_EQ(ReadFileBytes(FsPath("src/backup/a.txt")), "a");
  EXPECT_FALSE(fs::exists(FsPath("src/backup/backup")));
}

}  // namespace
}  // namespace MRTTAV
