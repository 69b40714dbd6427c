// Whole folder trees: making every folder along a path, copying a tree and
// removing one.
//
// A message cache holds a folder per message, so a tree to remove can hold
// hundreds of thousands of entries: each is removed relative to its open folder,
// one listing and one unlink per entry, instead of walking every path again from
// its anchor, and the entries of a large folder by a few threads at once.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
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
  Fd own(fcntl(folder, F_DUPFD_CLOEXEC, 0));
  DIR* dir = own.valid() ? fdopendir(own.get()) : nullptr;
  if (dir == nullptr) return PosixError("list " + path, errno);
  own.Release();  // closed with `dir`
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

// Removes one entry of the open `folder`, `path` being its whole path.
Status RemoveEntry(int folder, const std::string& path, const Entry& entry) {
  const EntryAt at{folder, entry.name, path};
  return entry.folder ? FileSystem::Current().RemoveFolderAt(at)
                      : FileSystem::Current().DeleteFileAt(at);
}

Status EmptyOpenFolder(int folder, const std::string& path, bool share);

// Removes the entry of the open `folder` at `path`, a folder with all it holds.
Status RemoveSubtree(int folder, const std::string& path, const Entry& entry, bool share) {
  const std::string item = path + "/" + entry.name;
  if (entry.folder) {
    Fd child;
    Status opened = no_follow::OpenChild(folder, entry.name, item,
                                         DescribeFileOp(FileOp::kRemoveFolder, item), &child);
    if (!opened.ok()) return opened;
    if (Status emptied = EmptyOpenFolder(child.get(), item, share); !emptied.ok()) return emptied;
  }
  return RemoveEntry(folder, item, entry);
}

// At most this many entries of a folder are removed at once. A removal mostly
// waits for the disk (the journal, a discard of the freed blocks), and the waits
// of several removals overlap.
constexpr size_t kRemovers = 4;
// A folder with at least this many entries has them shared out.
constexpr size_t kShareFrom = 2 * kRemovers;

// Removes `entries` of the open `folder` at `path`, shared out among up to
// kRemovers threads, all joined before it returns. After a failure no further
// entry is begun; the first failure in the order of the entries is returned.
Status RemoveShared(int folder, const std::string& path, const std::vector<Entry>& entries) {
  std::vector<Status> results(entries.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto remove = [&] {
    for (size_t i = next++; i < entries.size() && !failed; i = next++) {
      results[i] = RemoveSubtree(folder, path, entries[i], /*share=*/false);
      if (!results[i].ok()) failed = true;
    }
  };
  std::vector<std::thread> helpers;
  for (size_t i = 1; i < kRemovers; ++i) {
    try {
      helpers.emplace_back(remove);
    } catch (const std::system_error&) {
      break;  // fewer threads: this one does the rest
    }
  }
  remove();
  for (std::thread& helper : helpers) helper.join();
  for (const Status& result : results) {
    if (!result.ok()) return result;
  }
  return Status();
}

// Removes everything in the open `folder` at `path`; the first failure stops it.
// With `share`, the first folder on the way with many entries (a cache's folder
// of message folders) has them removed by several threads at once; not under a
// replaced file system (a test's fault seam), whose calls come in a fixed order.
Status EmptyOpenFolder(int folder, const std::string& path, bool share) {
  std::vector<Entry> entries;
  if (Status listed = ListEntries(folder, path, &entries); !listed.ok()) return listed;
  // As on Windows, where a read-only folder's entries can be deleted.
  struct stat st;
  if (!entries.empty() && fstat(folder, &st) == 0 && (st.st_mode & S_IWUSR) == 0) {
    fchmod(folder, (st.st_mode & 07777) | S_IWUSR);
  }
  if (share && entries.size() >= kShareFrom && &FileSystem::Current() == &FileSystem::Real()) {
    return RemoveShared(folder, path, entries);
  }
  for (const Entry& entry : entries) {
    if (Status removed = RemoveSubtree(folder, path, entry, share); !removed.ok()) return removed;
  }
  return Status();
}

// The entry `name` of the folder `folder`.
std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  if (!folder.empty() && folder.back() == L'/') return folder + name;
  return folder + L"/" + name;
}

// How one copy walk treats what it meets.
struct CopyWalk {
  CopyMode mode;
  const FolderModeOf& mode_of;
  FileInfo destination;  // never copied into itself
};

bool IsDestination(const std::wstring& folder, const CopyWalk& walk) {
  FileInfo info;
  return GetFileInfo(folder, &info) && info.device == walk.destination.device &&
         info.inode == walk.destination.inode;
}

// Copies the entries of `from` into `to`, sub-folders by the same walk.
Status CopyEntries(const std::wstring& to, const std::wstring& from, const CopyWalk& walk) {
  std::vector<FolderEntry> entries;
  if (Status listed = ListFolder(from, &entries); !listed.ok()) return listed;
  if (Status made = CreateFolderPath(to, walk.mode_of); !made.ok()) return made;
  for (const FolderEntry& entry : entries) {
    if (entry.is_link) continue;
    const std::wstring item = Join(from, entry.name);
    Status copied;
    if (entry.kind == EntryKind::kFolder && !IsDestination(item, walk)) {
      copied = CopyEntries(Join(to, entry.name), item, walk);
    } else if (entry.kind == EntryKind::kFile) {
      copied = CopyFile(item, Join(to, entry.name), walk.mode);
    }
    if (!copied.ok()) return copied;
  }
  return Status();
}

}  // namespace

Status CreateFolderPath(const std::wstring& path, const FolderModeOf& mode_of) {
  if (NativePath(path).empty()) {
    return Status::InvalidArgument("mkdir: the path is empty, too long or holds a NUL");
  }
  // The folders to make are the prefixes that end before a separator, and the
  // path itself; an empty prefix (the root of an absolute path) is nothing to
  // make. The usual cases, the folder or its parent there already, cost a look
  // or a look and the creation, where trying each level would cost a creation
  // attempt per level. Otherwise looking from the longest prefix back to the
  // first that is a folder finds what is missing, made then shortest first.
  if (IsFolder(path)) return Status();
  Status made = CreateFolder(path, mode_of(path));
  if (made.ok()) return made;
  std::vector<size_t> missing;  // prefix lengths, longest first
  for (size_t end = path.size(); end > 0 && !IsFolder(path.substr(0, end));) {
    missing.push_back(end);
    const size_t slash = path.rfind(L'/', end - 1);
    end = slash == std::wstring::npos ? 0 : slash;
  }
  for (auto end = missing.rbegin(); end != missing.rend(); ++end) {
    const std::wstring folder = path.substr(0, *end);
    made = CreateFolder(folder, mode_of(folder));
  }
  // Another process may have made the last one first.
  return made.ok() || IsFolder(path) ? Status() : made;
}

Status CreateFolderPath(const std::wstring& path, uint32_t mode) {
  return CreateFolderPath(path, [mode](const std::wstring&) { return mode; });
}

Status CopyFolderTree(const std::wstring& destination, const std::wstring& source, CopyMode mode,
                      const FolderModeOf& mode_of) {
  if (Status made = CreateFolderPath(destination, mode_of); !made.ok()) return made;
  CopyWalk walk{mode, mode_of, {}};
  if (!GetFileInfo(destination, &walk.destination)) {
    return Status::NotFound("copy to " + NativePath(destination) + ": the folder is gone");
  }
  return CopyEntries(destination, source, walk);
}

Status RemoveFolderTree(const std::wstring& path) {
  std::string native = NativePath(path);
  if (native.empty()) return Status::InvalidArgument("rmdir: the path is empty, too long or holds a NUL");
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  Fd folder;
  if (Status opened = no_follow::OpenFolder(native, "list " + native, &folder); !opened.ok()) {
    return opened;
  }
  if (Status emptied = EmptyOpenFolder(folder.get(), native, /*share=*/true); !emptied.ok()) return emptied;
  folder.Reset();
  return FileSystem::Current().RemoveFolder(native);
}

}  // namespace MRTTAV::platform
