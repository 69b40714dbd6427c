// The file system seam: the real implementation and the fault-injecting wrapper keep
// one contract, and the wrapper fails exactly the calls it is told to, with the
// reason reaching the caller's result.
#include "framework/platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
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
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(file_system().CreateUniqueFile(Path("pre."), ".tmp", 0600, &file).ok());
  ASSERT_NE(file, nullptr);
  const std::string made = file->path();
  const std::string name = fs::path(made).filename();
  EXPECT_EQ(name.substr(0, 4), "pre.");
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  EXPECT_EQ(name.size(), 4u + 8u + 4u) << "eight random letters in between";
  EXPECT_EQ(ModeOf(made), 0600u);
  EXPECT_TRUE(file->Append("content").ok());
  EXPECT_TRUE(file->Sync().ok());
  EXPECT_TRUE(file->Close().ok());
  EXPECT_EQ(file->descriptor(), -1);
  EXPECT_EQ(file->Append("x").message(), "write " + made + ": Bad file descriptor");
  EXPECT_EQ(file->Close().message(), "close " + made + ": Bad file descriptor");

  EXPECT_TRUE(file_system().Rename(made, Path("final")).ok());
  EXPECT_EQ(ReadFileBytes(Path("final")), "content");
  EXPECT_EQ(FolderNames(root_.path()), std::set<std::string>{"final"});
  EXPECT_EQ(file_system().Rename(made, Path("final")).message(),
            "rename " + made + " to " + Path("final") + ": No such file or directory");

  EXPECT_EQ(file_system().CreateUniqueFile(Path("none/pre."), ".tmp", 0600, &file).message(),
            "create " + Path("none/pre.") + ": No such file or directory");
  EXPECT_EQ(file, nullptr);
}

TEST_P(FileSystemContractTest, OpenedFilesAreWrittenAsTheirModeSays) {
  struct Case {
    const char* name;
    OpenMode how;
    const char* before;  // null: no file there
    const char* after;   // null: the open fails
  };
  const Case kCases[] = {
      {"truncate a new file", OpenMode::kTruncate, nullptr, "new"},
      {"truncate an old one", OpenMode::kTruncate, "old content", "new"},
      {"append to a new file", OpenMode::kAppend, nullptr, "new"},
      {"append to an old one", OpenMode::kAppend, "old ", "old new"},
      {"append to an existing one", OpenMode::kAppendExisting, "old ", "old new"},
      {"append to a missing one", OpenMode::kAppendExisting, nullptr, nullptr},
      {"read and write a new file", OpenMode::kReadWrite, nullptr, "new"},
      {"read and write an old one", OpenMode::kReadWrite, "old content", "new content"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    fs::remove(Path("file"));
    if (row.before != nullptr) WriteFileBytes(Path("file"), row.before);
    std::unique_ptr<WritableFile> file;
    const Status opened = file_system().OpenFile(Path("file"), row.how, 0600, &file);
    if (row.after == nullptr) {
      EXPECT_EQ(opened.code(), StatusCode::kNotFound) << opened;
      EXPECT_EQ(opened.message(), "open " + Path("file") + ": No such file or directory");
      EXPECT_EQ(file, nullptr);
      EXPECT_FALSE(fs::exists(Path("file")));
      continue;
    }
    ASSERT_TRUE(opened.ok()) << opened;
    EXPECT_EQ(file->path(), Path("file"));
    EXPECT_TRUE(file->Append("new").ok());
    EXPECT_TRUE(file->Close().ok());
    EXPECT_EQ(ReadFileBytes(Path("file")), row.after);
  }

  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(file_system().OpenFile(Path("file"), OpenMode::kAppend, 0600, &file).ok());
  EXPECT_TRUE(file->Truncate(0).ok());
  EXPECT_TRUE(file->Append("again").ok());
  file.reset();
  EXPECT_EQ(ReadFileBytes(Path("file")), "again") << "appended at the end after the cut";
}

TEST_P(FileSystemContractTest, OpensOnlyRegularFilesAndFollowsNoLink) {
  fs::create_directory(Path("folder"));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  WriteFileBytes(Path("target"), "kept");
  fs::create_symlink(Path("target"), Path("link"));
  std::unique_ptr<WritableFile> file;
  EXPECT_EQ(file_system().OpenFile(Path("folder"), OpenMode::kAppend, 0600, &file).message(),
            "open " + Path("folder") + ": Is a directory");
  const Status pipe = file_system().OpenFile(Path("pipe"), OpenMode::kReadWrite, 0600, &file);
  EXPECT_EQ(pipe.message(), "open " + Path("pipe") + ": Not a regular file") << "without waiting";
  EXPECT_EQ(pipe.code(), StatusCode::kInvalidArgument);
  const Status link = file_system().OpenFile(Path("link"), OpenMode::kTruncate, 0600, &file);
  EXPECT_EQ(link.message(),
            "open " + Path("link") + ": " + Path("link") + " is a symbolic link, which is not followed");
  EXPECT_EQ(link.code(), StatusCode::kPermission);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(ReadFileBytes(Path("target")), "kept");
}

TEST_P(FileSystemContractTest, EntriesOfAnOpenFolder) {
  fs::create_directories(Path("held/sub"));
  WriteFileBytes(Path("held/a"), "a");
  const int folder = open(Path("held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // The open folder is used, whatever its path now names.
  fs::rename(Path("held"), Path("moved"));
  const std::string shown = Path("held");
  EXPECT_TRUE(file_system().RenameAt({folder, "a", shown + "/a"}, {folder, "b", shown + "/b"}).ok());
  EXPECT_EQ(file_system().DeleteFileAt({folder, "a", shown + "/a"}).message(),
            "unlink " + shown + "/a: No such file or directory");
  EXPECT_EQ(file_system().DeleteFileAt({folder, "sub", shown + "/sub"}).code(),
            StatusCode::kInvalidArgument) << "never a folder";
  EXPECT_TRUE(file_system().RemoveFolderAt({folder, "sub", shown + "/sub"}).ok());
  EXPECT_EQ(FolderNames(Path("moved")), std::set<std::string>{"b"});
  EXPECT_TRUE(file_system().DeleteFileAt({folder, "b", shown + "/b"}).ok());
  close(folder);
  EXPECT_TRUE(FolderNames(Path("moved")).empty());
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

TEST_F(FaultInjectionTest, TheFilesItHandsOutFailTheirWritesToo) {
  faulty_.Fail(FileOp::kOpenFile, "Permission denied", 1, "/refused");
  faulty_.Fail(FileOp::kWrite, "No space left on device", /*nth=*/2, "/log");
  faulty_.Fail(FileOp::kTruncate, "Input/output error", /*nth=*/2, "/count");
  {
    ScopedFileSystem use(faulty_);
    ExclusiveFile refused;
    EXPECT_EQ(refused.Open(Path("refused"), ExclusiveFile::Mode::kAppendAlways).message(),
              "open " + FsPath("refused").string() + ": Permission denied");
    ExclusiveFile log;
    ASSERT_TRUE(log.Open(Path("log"), ExclusiveFile::Mode::kAppendAlways).ok());
    EXPECT_TRUE(log.Append("one\n").ok());
    EXPECT_EQ(log.Append("two\n").message(),
              "write " + FsPath("log").string() + ": No space left on device");
    EXPECT_TRUE(log.Append("three\n").ok());
    ExclusiveFile count;
    ASSERT_TRUE(count.Open(Path("count"), ExclusiveFile::Mode::kReadWriteAlways).ok());
    EXPECT_TRUE(count.Overwrite("1").ok());
    EXPECT_FALSE(count.Overwrite("2").ok());
  }
  EXPECT_EQ(faulty_.calls(FileOp::kOpenFile), 3);
  EXPECT_EQ(faulty_.calls(FileOp::kWrite), 4);
  EXPECT_EQ(faulty_.calls(FileOp::kTruncate), 2);
  EXPECT_EQ(faulty_.failures(), 3);
  EXPECT_FALSE(fs::exists(FsPath("refused")));
  EXPECT_EQ(ReadFileBytes(FsPath("log")), "one\nthree\n");
  EXPECT_EQ(ReadFileBytes(FsPath("count")), "1");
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
