// Removing a whole folder tree. A message cache holds a folder per message, so a
// tree to remove can hold hundreds of thousands of entries: each is removed
// relative to its open folder, one listing and one unlink per entry, instead of
// walking every path again from its anchor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "framework/platform/errors.h"
#include "framework/platform/file_system.h"
#include "framework/platform/files/fd_io.h"
#include "framework/platform/files/no_follow.h"
#include "tav/platform/files.h"

namespace MRTTAV::platform {
namespace {

using fd_io::Fd;

struct Entry {
  std::string name;
  bool folder = false;  // a real folder, not a link to one
};

Status ListEntries(int folder, const std::string& path, std::vector<Entry>* entries) {
  DIR* dir = fdopendir(fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (dir == nullptr) return PosixError("list " + path, errno);
  while (struct dirent* item = readdir(dir)) {
    const std::string_view name(item->d_name);
    if (name == "." || name == "..") continue;
    bool is_folder = item->d_type == DT_DIR;
    if (item->d_type == DT_UNKNOWN) {
      struct stat st;
      is_folder = fstatat(folder, item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISDIR(st.st_mode);
    }
    entries->push_back({std::string(name), is_folder});
  }
  closedir(dir);
  return Status();
}

// Removes one entry of the open `folder`, `path` being its whole path. The real
// calls go to the open folder; a replacement of the file system (a test's fault
// seam) gets each call by path, as everywhere else.
Status RemoveEntry(int folder, const std::string& path, const Entry& entry) {
  FileSystem& file_system = FileSystem::Current();
  if (&file_system != &FileSystem::Real()) {
    return entry.folder ? file_system.RemoveFolder(path) : file_system.DeleteFile(path);
  }
  if (unlinkat(folder, entry.name.c_str(), entry.folder ? AT_REMOVEDIR : 0) == 0) return Status();
  return PosixError(DescribeFileOp(entry.folder ? FileOp::kRemoveFolder : FileOp::kDeleteFile, path),
                    errno);
}

// Removes everything in the open `folder` at `path`; the first failure stops it.
Status EmptyOpenFolder(int folder, const std::string& path) {
  std::vector<Entry> entries;
  if (Status listed = ListEntries(folder, path, &entries); !listed.ok()) return listed;
  // The entries of a folder without write permission cannot go: as on Windows,
  // where a read-only folder's entries can be deleted, it is given it first.
  struct stat st;
  if (!entries.empty() && fstat(folder, &st) == 0 && (st.st_mode & S_IWUSR) == 0) {
    fchmod(folder, (st.st_mode & 07777) | S_IWUSR);
  }
  for (const Entry& entry : entries) {
    const std::string item = path + "/" + entry.name;
    if (entry.folder) {
      Fd child;
      Status opened = no_follow::OpenChild(folder, entry.name, item,
                                           DescribeFileOp(FileOp::kRemoveFolder, item), &child);
      if (!opened.ok()) return opened;
      if (Status emptied = EmptyOpenFolder(child.get(), item); !emptied.ok()) return emptied;
    }
    if (Status removed = RemoveEntry(folder, item, entry); !removed.ok()) return removed;
  }
  return Status();
}

}  // namespace

Status RemoveFolderTree(const std::wstring& path) {
  std::string native = NativePath(path);
  if (native.empty()) return Status::Error("rmdir: the path is empty, too long or holds a NUL");
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  Fd folder;
  if (Status opened = no_follow::OpenFolder(native, "list " + native, &folder); !opened.ok()) {
    return opened;
  }
  if (Status emptied = EmptyOpenFolder(folder.get(), native); !emptied.ok()) return emptied;
  folder.Reset();
  return FileSystem::Current().RemoveFolder(native);
}

}  // namespace MRTTAV::platform
