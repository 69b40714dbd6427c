// The file system seam: the real implementation and the fault-injecting wrapper keep
// one contract, and the wrapper fails exactly the calls it is told to, with the
// reason reaching the caller's result.
#include "framework/platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tav/platform/files.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::platform {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileSystem;
using testing::FolderNames;
using testing::ModeOf;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Each contract test runs once on the real file system and once on the wrapper that
// fails nothing: both must answer alike, messages included.
class FileSystemContractTest : public testing::TempRootTest,
                               public ::testing::WithParamInterface<bool> {
 protected:
  FileSystem& file_system() { return GetParam() ? wrapper_ : FileSystem::Real(); }
  std::string Path(const std::string& relative) const { return (root_.path() / relative).string(); }

  FaultyFileSystem wrapper_;
};

TEST_P(FileSystemContractTest, Folders) {
  const mode_t previous = umask(077);
  Status made = file_system().CreateFolder(Path("shared"), 0777);
  umask(previous);
  EXPECT_TRUE(made.ok()) << made;
  EXPECT_EQ(ModeOf(Path("shared")), 0777u) << "the mode is exact, whatever the umask";
  EXPECT_EQ(file_system().CreateFolder(Path("shared"), 0700).message(),
            "mkdir " + Path("shared") + ": File exists");
  EXPECT_EQ(ModeOf(Path("shared")), 0777u);
  EXPECT_EQ(file_system().CreateFolder(Path("none/child"), 0700).message(),
            "mkdir " + Path("none/child") + ": No such file or directory");

  WriteFileBytes(Path("shared/file"), "x");
  EXPECT_EQ(file_system().RemoveFolder(Path("shared")).message(),
            "rmdir " + Path("shared") + ": Directory not empty");
  EXPECT_TRUE(file_system().DeleteFile(Path("shared/file")).ok());
  EXPECT_EQ(file_system().DeleteFile(Path("shared/file")).message(),
            "unlink " + Path("shared/file") + ": No such file or directory");
  EXPECT_TRUE(file_system().RemoveFolder(Path("shared")).ok());
  EXPECT_FALSE(fs::exists(Path("shared")));
}

TEST_P(FileSystemContractTest, NewFilesAreWrittenSyncedAndRenamed) {
  int fd = -1;
  std::string made;
  ASSERT_TRUE(file_system().CreateUniqueFile(Path("pre."), ".tmp", 0600, &fd, &made).ok());
  ASSERT_GE(fd, 0);
  const std::string name = fs::path(made).filename();
  EXPECT_EQ(name.substr(0, 4), "pre.");
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  EXPECT_EQ(name.size(), 4u + 8u + 4u) << "eight random letters in between";
  EXPECT_EQ(ModeOf(made), 0600u);
  EXPECT_TRUE(file_system().Write(made, fd, "content").ok());
  EXPECT_TRUE(file_system().Sync(made, fd).ok());
  close(fd);

  EXPECT_TRUE(file_system().Rename(made, Path("final")).ok());
  EXPECT_EQ(ReadFileBytes(Path("final")), "content");
  EXPECT_EQ(FolderNames(root_.path()), std::set<std::string>{"final"});
  EXPECT_EQ(file_system().Rename(made, Path("final")).message(),
            "rename " + made + " to " + Path("final") + ": No such file or directory");

  EXPECT_EQ(file_system().CreateUniqueFile(Path("none/pre."), ".tmp", 0600, &fd, &made).message(),
            "create " + Path("none/pre.") + ": No such file or directory");
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(file_system().Write("closed", -1, "x").message(), "write closed: Bad file descriptor");
}

TEST_P(FileSystemContractTest, PublicCallsBehaveTheSameThroughIt) {
  ScopedFileSystem use(file_system());
  EXPECT_TRUE(WriteFileAtomically(fs::path(Path("doc.xml")).wstring(), "<a/>").ok());
  EXPECT_EQ(ReadFileBytes(Path("doc.xml")), "<a/>");
  EXPECT_TRUE(
      CopyFile(fs::path(Path("doc.xml")).wstring(), fs::path(Path("copy.xml")).wstring(),
               CopyMode::kFailIfExists)
          .ok());
  EXPECT_EQ(ReadFileBytes(Path("copy.xml")), "<a/>");
  EXPECT_TRUE(CreateFolderPath(fs::path(Path("a/b")).wstring(), 0700).ok());
  EXPECT_TRUE(fs::is_directory(Path("a/b")));
  EXPECT_EQ(FolderNames(root_.path()), (std::set<std::string>{"a", "copy.xml", "doc.xml"}));
  EXPECT_EQ(wrapper_.failures(), 0);
}

INSTANTIATE_TEST_SUITE_P(RealAndWrapped, FileSystemContractTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Wrapped" : "Real"; });

class FaultInjectionTest : public testing::TempRootTest {
 protected:
  std::wstring Path(const std::string& relative) const {
    return (root_.path() / relative).wstring();
  }
  fs::path FsPath(const std::string& relative) const { return root_.path() / relative; }

  FaultyFileSystem faulty_;
};

TEST_F(FaultInjectionTest, AFailedStepOfAReplacementLeavesTheOldFileAndNamesTheStep) {
  struct Case {
    const char* name;
    FileOp op;
    const char* call;  // how the message names the failed call
  };
  const Case kCases[] = {
      {"no temporary file", FileOp::kCreateFile, "create "},
      {"full disk", FileOp::kWrite, "write "},
      {"failing flush", FileOp::kSync, "sync "},
      {"failing rename", FileOp::kRename, "rename "},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    WriteFileBytes(FsPath("doc.xml"), "old");
    FaultyFileSystem faulty;
    faulty.Fail(row.op, "No space left on device");
    Status status;
    {
      ScopedFileSystem use(faulty);
      status = WriteFileAtomically(Path("doc.xml"), "new");
    }
    EXPECT_EQ(faulty.failures(), 1);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message().rfind(std::string(row.call) + FsPath(".doc.xml.").string(), 0), 0u)
        << status;
    EXPECT_TRUE(status.message().ends_with(": No space left on device")) << status;
    EXPECT_EQ(ReadFileBytes(FsPath("doc.xml")), "old");
    EXPECT_EQ(FolderNames(root_.path()), std::set<std::string>{"doc.xml"}) << "nothing left beside it";
  }
}

TEST_F(FaultInjectionTest, FailsExactlyTheChosenCall) {
  faulty_.Fail(FileOp::kCreateFolder, "Read-only file system", /*nth=*/2);
  {
    ScopedFileSystem use(faulty_);
    for (const char* folder : {"one", "two", "three"}) {
      Status made = CreateFolder(Path(folder), 0700);
      EXPECT_EQ(made.ok(), std::string(folder) != "two") << folder;
      if (!made.ok()) {
        EXPECT_EQ(made.message(), "mkdir " + FsPath("two").string() + ": Read-only file system");
      }
    }
  }
  EXPECT_EQ(faulty_.calls(FileOp::kCreateFolder), 3);
  EXPECT_EQ(faulty_.failures(), 1);
  EXPECT_EQ(FolderNames(root_.path()), (std::set<std::string>{"one", "three"}));
  EXPECT_TRUE(CreateFolder(Path("two"), 0700).ok()) << "the real one is back after the scope";
}

TEST_F(FaultInjectionTest, MatchesCallsByPathAndCanFailSeveral) {
  WriteFileBytes(FsPath("keep/a"), "a");
  WriteFileBytes(FsPath("keep/b"), "b");
  WriteFileBytes(FsPath("other/c"), "c");
  faulty_.Fail(FileOp::kDeleteFile, "Operation not permitted", 1, "/keep/",
               FaultyFileSystem::kEveryCall);
  {
    ScopedFileSystem use(faulty_);
    EXPECT_FALSE(DeleteFile(Path("keep/a")).ok());
    EXPECT_TRUE(DeleteFile(Path("other/c")).ok());
    EXPECT_FALSE(DeleteFile(Path("keep/b")).ok());
  }
  EXPECT_EQ(faulty_.failures(), 2);
  EXPECT_TRUE(fs::exists(FsPath("keep/a")));
  EXPECT_TRUE(fs::exists(FsPath("keep/b")));
  EXPECT_FALSE(fs::exists(FsPath("other/c")));
}

TEST_F(FaultInjectionTest, ScopesNest) {
  FaultyFileSystem inner;
  {
    ScopedFileSystem outer_scope(faulty_);
    EXPECT_EQ(&FileSystem::Current(), &faulty_);
    {
      ScopedFileSystem inner_scope(inner);
      EXPECT_EQ(&FileSystem::Current(), &inner);
    }
    EXPECT_EQ(&FileSystem::Current(), &faulty_);
  }
  EXPECT_EQ(&FileSystem::Current(), &FileSystem::Real());
}

}  // namespace
}  // namespace MRTTAV::platform
