#include "tav/platform/files.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tav/platform/text.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::platform {
namespace {

namespace fs = std::filesystem;
using testing::FolderNames;
using testing::ModeOf;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

class FilesTest : public testing::TempRootTest {
 protected:
  std::wstring Path(const std::string& relative) const { return (root_.path() / relative).wstring(); }
  fs::path FsPath(const std::string& relative) const { return root_.path() / relative; }
};

TEST_F(FilesTest, NewFoldersGetTheirModeWhateverTheUmask) {
  const mode_t previous = umask(077);
  EXPECT_TRUE(CreateFolder(Path("shared"), kSharedFolderMode).ok());
  EXPECT_TRUE(CreateFolderPath(Path("a/b/c"), 0750).ok());
  umask(027);
  EXPECT_TRUE(CreateFolder(Path("user"), kUserFolderMode).ok());
  umask(previous);
  EXPECT_EQ(ModeOf(FsPath("shared")), 02775u);
  for (const char* folder : {"a", "a/b", "a/b/c"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(ModeOf(FsPath(folder)), 0750u);
  }
  EXPECT_EQ(ModeOf(FsPath("user")), 0750u) << "less the umask";
  EXPECT_FALSE(CreateFolder(Path("shared"), 0700).ok()) << "exists already";
  EXPECT_EQ(ModeOf(FsPath("shared")), 02775u) << "an existing folder keeps its mode";
  EXPECT_FALSE(CreateFolder(Path("missing/child"), 0700).ok());
}

TEST_F(FilesTest, ReadOnlyIsTheAbsenceOfWriteBits) {
  WriteFileBytes(FsPath("f.txt"), "x");
  FileInfo info;
  ASSERT_TRUE(GetFileInfo(Path("f.txt"), &info));
  EXPECT_FALSE(info.read_only);
  EXPECT_TRUE(SetReadOnly(Path("f.txt")).ok());
  EXPECT_EQ(ModeOf(FsPath("f.txt")) & 0222, 0u);
  ASSERT_TRUE(GetFileInfo(Path("f.txt"), &info));
  EXPECT_TRUE(info.read_only);
  EXPECT_TRUE(ClearReadOnly(Path("f.txt")).ok());
  EXPECT_EQ(ModeOf(FsPath("f.txt")) & 0200, 0200u);
  EXPECT_FALSE(ClearReadOnly(Path("missing")).ok());
}

TEST_F(FilesTest, ListsEntriesWithTheirKinds) {
  WriteFileBytes(FsPath("list/file"), "x");
  fs::create_directory(FsPath("list/folder"));
  fs::create_directory_symlink(FsPath("list/folder"), FsPath("list/folder-link"));
  fs::create_symlink(FsPath("list/file"), FsPath("list/file-link"));
  fs::create_symlink(FsPath("list/nowhere"), FsPath("list/dangling"));
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(Path("list"), &entries).ok());
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  struct Row {
    const wchar_t* name;
    EntryKind kind;
    bool is_link;
  };
  const Row kExpected[] = {
      {L"dangling", EntryKind::kOther, true},   {L"file", EntryKind::kFile, false},
      {L"file-link", EntryKind::kFile, true},   {L"folder", EntryKind::kFolder, false},
      {L"folder-link", EntryKind::kFolder, true},
  };
  ASSERT_EQ(entries.size(), std::size(kExpected));
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(::testing::PrintToString(kExpected[i].name));
    EXPECT_EQ(entries[i].name, kExpected[i].name);
    EXPECT_EQ(entries[i].kind, kExpected[i].kind);
    EXPECT_EQ(entries[i].is_link, kExpected[i].is_link);
  }
  EXPECT_FALSE(ListFolder(Path("list/file"), &entries).ok());
  EXPECT_FALSE(ListFolder(Path("nothing"), &entries).ok());
  // Empty only when there is a folder to read and nothing in it.
  fs::create_directory(FsPath("empty"));
  EXPECT_TRUE(IsEmptyFolder(Path("empty")));
  EXPECT_FALSE(IsEmptyFolder(Path("list")));
  EXPECT_FALSE(IsEmptyFolder(Path("list/file")));
  EXPECT_FALSE(IsEmptyFolder(Path("nothing")));
}

TEST_F(FilesTest, CopyFileModes) {
  struct Case {
    const char* name;
    bool destination_exists;
    bool destination_read_only;
    CopyMode mode;
    bool copied;
  };
  const Case kCases[] = {
      {"new file", false, false, CopyMode::kFailIfExists, true},
      {"existing, must not replace", true, false, CopyMode::kFailIfExists, false},
      {"existing, overwrite", true, false, CopyMode::kOverwrite, true},
      {"read-only, overwrite", true, true, CopyMode::kOverwrite, false},
      {"read-only, overwrite read-only", true, true, CopyMode::kOverwriteReadOnly, true},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    fs::remove_all(FsPath("copy"));
    WriteFileBytes(FsPath("copy/source"), "new content");
    fs::permissions(FsPath("copy/source"), fs::perms(0640));
    SetModificationTime(Path("copy/source"), 1000000000);
    if (row.destination_exists) WriteFileBytes(FsPath("copy/target"), "old");
    if (row.destination_read_only) SetReadOnly(Path("copy/target"));

    EXPECT_EQ(CopyFile(Path("copy/source"), Path("copy/target"), row.mode).ok(), row.copied);
    const std::string expected = row.copied ? "new content" : row.destination_exists ? "old" : "";
    EXPECT_EQ(ReadFileBytes(FsPath("copy/target")), expected);
    if (row.copied) {
      int64_t modified = 0;
      EXPECT_TRUE(GetModificationTime(Path("copy/target"), &modified));
      EXPECT_EQ(modified, 1000000000);
      EXPECT_EQ(ModeOf(FsPath("copy/target")), 0640u);
    }
    EXPECT_EQ(FolderNames(FsPath("copy")).size(), 2u) << "no temporary file stays behind";
  }
  EXPECT_FALSE(CopyFile(Path("copy/missing"), Path("copy/x"), CopyMode::kOverwrite).ok());
  fs::create_directory(FsPath("copy/folder"));
  EXPECT_FALSE(CopyFile(Path("copy/source"), Path("copy/folder"), CopyMode::kOverwrite).ok());
  EXPECT_FALSE(CopyFile(Path("copy"), Path("copy/y"), CopyMode::kOverwrite).ok())
      << "a folder is no file";
}

TEST_F(FilesTest, WriteFileAtomicallyReplacesWholeFilesAndKeepsTheirMode) {
  EXPECT_TRUE(WriteFileAtomically(Path("doc.xml"), "<a/>").ok());
  EXPECT_EQ(ReadFileBytes(FsPath("doc.xml")), "<a/>");
  fs::permissions(FsPath("doc.xml"), fs::perms(0604));
  EXPECT_TRUE(WriteFileAtomically(Path("doc.xml"), std::string("<b>\0</b>", 8)).ok());
  EXPECT_EQ(ReadFileBytes(FsPath("doc.xml")), std::string("<b>\0</b>", 8));
  EXPECT_EQ(ModeOf(FsPath("doc.xml")), 0604u);
  EXPECT_TRUE(WriteFileAtomically(Path("empty"), "").ok());
  EXPECT_TRUE(fs::exists(FsPath("empty")));

  fs::create_directory(FsPath("folder"));
  EXPECT_FALSE(WriteFileAtomically(Path("folder"), "x").ok());
  EXPECT_FALSE(WriteFileAtomically(Path("no/such/folder/file"), "x").ok());
  std::string content;
  EXPECT_TRUE(ReadWholeFile(Path("doc.xml"), &content).ok());
  EXPECT_EQ(content.size(), 8u);
  EXPECT_FALSE(ReadWholeFile(Path("folder"), &content).ok());
  EXPECT_EQ(FolderNames(root_.path()), (std::set<std::string>{"doc.xml", "empty", "folder"}));
}

// Below the data folders, where each folder is walked to: a rename within one
// folder walks to it once, and only for plain names; a trailing "/" names the
// folder itself, whose parent is another.
TEST_F(FilesTest, RenamesBelowTheDataFolders) {
  const std::string f = "user/Mirat/f";
  struct Case {
    const char* from;
    const char* to;
    bool moved;
  } cases[] = {
      {"/a", "/b", true},
      {"/b", "/..", false},
      {"/b", "/.", false},
      {"/sub/", "/sub/x", false},
      {"/b", "/sub/b", true},
  };
  WriteFileBytes(FsPath(f + "/a"), "a");
  fs::create_directories(FsPath(f + "/sub"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    EXPECT_EQ(MoveEntry(Path(f + c.from), Path(f + c.to)).ok(), c.moved);
  }
  EXPECT_EQ(FolderNames(FsPath(f)), std::set<std::string>{"sub"});
  EXPECT_EQ(FolderNames(FsPath(f + "/sub")), std::set<std::string>{"b"});
  EXPECT_EQ(ReadFileBytes(FsPath(f + "/sub/b")), "a");
}

// More folders than a thread keeps open, written in turns: each file lands in
// its own folder whichever kept folder was forgotten for it.
TEST_F(FilesTest, WritesInTurnsIntoManyFolders) {
  constexpr int kFolders = 20;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kFolders; ++i) {
      const std::string folder = "user/Mirat/m" + std::to_string(i);
      if (round == 0) fs::create_directories(FsPath(folder));
      const std::string content = std::to_string(round) + "/" + std::to_string(i);
      ASSERT_TRUE(WriteFileAtomically(Path(folder + "/file"), content).ok());
    }
  }
  for (int i = 0; i < kFolders; ++i) {
    const std::string folder = "user/Mirat/m" + std::to_string(i);
    EXPECT_EQ(ReadFileBytes(FsPath(folder + "/file")), "1/" + std::to_string(i));
    EXPECT_EQ(FolderNames(FsPath(folder)), std::set<std::string>{"file"});
  }
}

TEST_F(FilesTest, ModificationTime) {
  WriteFileBytes(FsPath("t"), "x");
  EXPECT_TRUE(SetModificationTime(Path("t"), 1362492187).ok());
  int64_t seconds = 0;
  EXPECT_TRUE(GetModificationTime(Path("t"), &seconds));
  EXPECT_EQ(seconds, 1362492187);
  EXPECT_FALSE(GetModificationTime(Path("missing"), &seconds));
  EXPECT_FALSE(SetModificationTime(Path("missing"), 0).ok());
}

TEST_F(FilesTest, UniqueFilesAreNewAndPrivate) {
  std::set<std::wstring> made;
  for (int i = 0; i < 20; ++i) {
    std::wstring path = CreateUniqueFile(root_.wstr(), L"srv", L".tmp");
    ASSERT_FALSE(path.empty());
    const std::wstring name = fs::path(path).filename().wstring();
    EXPECT_EQ(name.substr(0, 3), L"srv");
    EXPECT_EQ(name.substr(name.size() - 4), L".tmp");
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(fs::file_size(path), 0u);
    made.insert(path);
  }
  EXPECT_EQ(made.size(), 20u);
  EXPECT_TRUE(CreateUniqueFile(Path("missing"), L"srv", L".tmp").empty());
}

TEST_F(FilesTest, ExclusiveOpensExcludeEachOtherInOneProcess) {
  WriteFileBytes(FsPath("held"), "start\n");
  ExclusiveFile first;
  ASSERT_TRUE(first.Open(Path("held"), ExclusiveFile::Mode::kAppendAlways).ok());
  ExclusiveFile second;
  EXPECT_FALSE(second.Open(Path("held"), ExclusiveFile::Mode::kReadExisting).ok());
  EXPECT_FALSE(FileOpenableForReading(Path("held")));
  EXPECT_TRUE(first.Append("more\n").ok());
  first.Close();
  EXPECT_TRUE(FileOpenableForReading(Path("held")));
  ASSERT_TRUE(second.Open(Path("held"), ExclusiveFile::Mode::kReadExisting).ok());
  std::string content;
  EXPECT_TRUE(second.ReadAll(&content).ok());
  EXPECT_EQ(content, "start\nmore\n");
  EXPECT_FALSE(second.Append("x").ok()) << "opened for reading";
}

TEST_F(FilesTest, ExclusiveFileModes) {
  ExclusiveFile file;
  EXPECT_FALSE(file.Open(Path("missing"), ExclusiveFile::Mode::kReadExisting).ok());
  EXPECT_FALSE(fs::exists(FsPath("missing")));
  ASSERT_TRUE(file.Open(Path("count"), ExclusiveFile::Mode::kReadWriteAlways).ok());
  EXPECT_TRUE(file.Overwrite("12345").ok());
  EXPECT_TRUE(file.Overwrite("7").ok());
  std::string content;
  EXPECT_TRUE(file.ReadAll(&content).ok());
  EXPECT_EQ(content, "7");
  file.Close();
  EXPECT_EQ(ModeOf(FsPath("count")), 0600u);
  fs::create_directory(FsPath("dir"));
  EXPECT_FALSE(file.Open(Path("dir"), ExclusiveFile::Mode::kReadExisting).ok());
  EXPECT_FALSE(FileOpenableForReading(Path("dir")));
  fs::create_symlink(FsPath("count"), FsPath("link"));
  EXPECT_FALSE(file.Open(Path("link"), ExclusiveFile::Mode::kAppendAlways).ok())
      << "links not followed";
}

TEST_F(FilesTest, OverlongPathsFailWithoutBeingCut) {
  // Components of 100 characters up to PATH_MAX - 1 bytes, and one more byte.
  std::wstring path = root_.wstr();
  while (path.size() + 101 + 10 < PATH_MAX) path += L"/" + std::wstring(100, L'd');
  std::wstring longest = path + L"/" + std::wstring(PATH_MAX - 2 - path.size(), L'e');
  EXPECT_EQ(NativePath(longest).size(), static_cast<size_t>(PATH_MAX - 1));
  std::wstring too_long = longest + L"f";
  EXPECT_TRUE(NativePath(too_long).empty());
  EXPECT_FALSE(CreateFolderPath(too_long, 0700).ok());
  EXPECT_FALSE(fs::exists(root_.path() / std::string(100, 'd'))) << "nothing made of a cut path";
  EXPECT_TRUE(CreateFolderPath(longest, 0700).ok());
  EXPECT_TRUE(IsFolder(longest));
  EXPECT_TRUE(NativePath(std::wstring(L"a\0b", 3)).empty());
  EXPECT_TRUE(NativePath(L"").empty());
}

TEST_F(FilesTest, ReadsAndChecksBelowAFolderWithoutLeavingIt) {
  WriteFileBytes(FsPath("ui/page.htm"), "page");
  WriteFileBytes(FsPath("ui/sub/inner.htm"), "inner");
  WriteFileBytes(FsPath("secret.txt"), "secret");
  fs::create_symlink(FsPath("secret.txt"), FsPath("ui/out.txt"));
  fs::create_symlink(FsPath("ui/sub"), FsPath("ui/linked"));
  fs::create_symlink(FsPath("ui"), FsPath("ui-link"));
  mkfifo(FsPath("ui/fifo").c_str(), 0600);
  struct Case {
    const char* folder;
    const char* relative;
    const char* content;  // null: refused
  } cases[] = {
      {"ui", "page.htm", "page"},
      {"ui", "sub/inner.htm", "inner"},
      {"ui-link", "page.htm", "page"},  // the folder itself is taken as named
      {"ui", "../secret.txt", nullptr},
      {"ui", "sub/../page.htm", nullptr},
      {"ui", "./page.htm", nullptr},
      {"ui", "sub//inner.htm", nullptr},
      {"ui", "/page.htm", nullptr},
      {"ui", "out.txt", nullptr},
      {"ui", "linked/inner.htm", nullptr},
      {"ui", "sub", nullptr},
      {"ui", "fifo", nullptr},
      {"ui", "missing.htm", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + c.relative);
    std::string bytes = "left over";
    const Status status =
        ReadRegularFileBelow(Path(c.folder), Utf8ToWide(c.relative), 1024, &bytes);
    if (c.content != nullptr) {
      EXPECT_TRUE(status.ok()) << status.message();
      EXPECT_EQ(bytes, c.content);
    } else {
      EXPECT_FALSE(status.ok());
      EXPECT_EQ(bytes, "");
    }
    // The check for a program that opens the file by its path agrees.
    EXPECT_EQ(CheckRegularFileBelow(Path(c.folder), Utf8ToWide(c.relative)).ok(),
              c.content != nullptr);
  }
  std::string bytes;
  const Status link = ReadRegularFileBelow(Path("ui"), L"out.txt", 1024, &bytes);
  EXPECT_NE(link.message().find("out.txt is a symbolic link"), std::string::npos)
      << link.message();
  EXPECT_FALSE(ReadRegularFileBelow(Path("ui"), L"page.htm", 3, &bytes).ok()) << "too large";
}

}  // namespace
}  // namespace MRTTAV::platform
