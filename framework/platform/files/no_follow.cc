#include "framework/platform/files/no_follow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "framework/platform/errors.h"
#include "tav/platform/files.h"
#include "tav/platform/locations.h"

namespace MRTTAV::platform::no_follow {
namespace {

using fd_io::Fd;

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The length of the longest anchor `path` lies below or is; 0 for none.
size_t AnchorLength(const std::string& path) {
  size_t longest = 0;
  for (const std::wstring& wide : {CommonAppDataFolder(), UserAppDataFolder()}) {
    const std::string anchor = WithoutTrailingSlashes(NativePath(wide));
    if (anchor.empty() || anchor.size() <= longest || path.compare(0, anchor.size(), anchor) != 0) {
      continue;
    }
    if (path.size() == anchor.size() || path[anchor.size()] == '/' || anchor == "/") {
      longest = anchor.size();
    }
  }
  return longest;
}

int OpenAt(int folder, const char* name, int flags) {
  int fd;
  do {
    fd = openat(folder, name, flags | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Why `name` in `folder` could not be opened as a folder: a link is named as one.
Status Refused(std::string_view operation, const std::string& shown, int folder,
               const std::string& name, int error_number) {
  struct stat st;
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return Status::Error(std::string(operation) + ": " + shown +
                         " is a symbolic link, which is not followed");
  }
  return PosixError(operation, error_number);
}

bool RunAsRoot() {
  static const bool root = geteuid() == 0;
  return root;
}

// Root works only in folders root owns: any other owner could change them under it.
Status CheckOwner(std::string_view operation, const std::string& shown, int folder) {
  if (!RunAsRoot()) return Status();
  struct stat st;
  if (fstat(folder, &st) != 0) return PosixError(operation, errno);
  if (st.st_uid == 0) return Status();
  return Status::Error(std::string(operation) + ": " + shown + " belongs to user " +
                       std::to_string(st.st_uid) + ", not to root");
}

// The last folders this thread walked to, kept open. A retrieval writes
// thousands of files into a few folders, and walking to each folder again costs
// a dozen system calls a component. A kept folder is used again only while its
// path still leads to it (same device and inode): one that was renamed, removed
// or replaced is walked to afresh. The kept handle is the folder that was checked
// on the walk, so whatever a link planted since points to, nothing goes through it.
class WalkedFolders {
 public:
  // A new handle of the deepest kept folder, at or below the anchor's length,
  // that `path` is or lies below, and the length of its path; invalid when there
  // is none or its path leads elsewhere now.
  Fd Find(const std::string& path, size_t anchor, size_t* length) {
    Entry* best = nullptr;
    for (Entry& entry : entries_) {
      if (!entry.folder.valid() || entry.path.size() > path.size() || entry.path.size() < anchor ||
          path.compare(0, entry.path.size(), entry.path) != 0 ||
          (path.size() > entry.path.size() && path[entry.path.size()] != '/')) {
        continue;
      }
      if (best == nullptr || entry.path.size() > best->path.size()) best = &entry;
    }
    if (best == nullptr) return Fd();
    struct stat st;
    if (stat(best->path.c_str(), &st) != 0 || st.st_dev != best->device || st.st_ino != best->inode) {
      best->folder.Reset();
      return Fd();
    }
    *length = best->path.size();
    best->used = ++clock_;
    return Fd(fcntl(best->folder.get(), F_DUPFD_CLOEXEC, 0));
  }

  void Keep(const std::string& path, int folder) {
    struct stat st;
    if (fstat(folder, &st) != 0) return;
    // The same path again, or else the one unused longest.
    Entry* slot = &entries_[0];
    for (Entry& entry : entries_) {
      if (entry.path == path) {
        slot = &entry;
        break;
      }
      if (entry.used < slot->used) slot = &entry;
    }
    slot->used = ++clock_;
    slot->folder.Reset(fcntl(folder, F_DUPFD_CLOEXEC, 0));
    slot->path = path;
    slot->device = st.st_dev;
    slot->inode = st.st_ino;
  }

 private:
  struct Entry {
    std::string path;
    Fd folder;
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t used = 0;
  };
  std::array<Entry, 4> entries_;
  uint64_t clock_ = 0;
};

WalkedFolders& ThreadWalkedFolders() {
  thread_local WalkedFolders folders;
  return folders;
}

// Opens `folder` (no trailing slash) for *at calls: below an anchor one component
// at a time, never following a link; elsewhere as named.
Status OpenWalked(const std::string& folder, std::string_view operation, Fd* out) {
  const size_t anchor = AnchorLength(folder);
  if (anchor == 0) {
    out->Reset(fd_io::OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (out->valid()) return Status();
    return PosixError(operation, errno);
  }
  size_t start = anchor;
  Fd current = ThreadWalkedFolders().Find(folder, anchor, &start);
  if (current.valid() && start == folder.size()) {
    out->Reset(current.Release());
    return Status();
  }
  if (!current.valid()) {
    start = anchor;
    current.Reset(fd_io::OpenRetrying(folder.substr(0, anchor).c_str(), O_RDONLY | O_DIRECTORY));
    if (!current.valid()) return PosixError(operation, errno);
  }
  while (start < folder.size()) {
    while (start < folder.size() && folder[start] == '/') ++start;
    if (start >= folder.size()) break;
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    const std::string name = folder.substr(start, end - start);
    const std::string shown = folder.substr(0, end);
    if (name == "..") {
      return Status::Error(std::string(operation) + ": " + shown + " leads back up");
    }
    if (name != ".") {
      Fd next(OpenAt(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
      if (!next.valid()) return Refused(operation, shown, current.get(), name, errno);
      Status owner = CheckOwner(operation, shown, next.get());
      if (!owner.ok()) return owner;
      current.Reset(next.Release());
    }
    start = end;
  }
  ThreadWalkedFolders().Keep(folder, current.get());
  out->Reset(current.Release());
  return Status();
}

}  // namespace

Status OpenParent(const std::string& path, std::string_view operation, Parent* parent) {
  const std::string trimmed = WithoutTrailingSlashes(path);
  const size_t slash = trimmed.rfind('/');
  parent->name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (parent->name.empty() || parent->name == "." || parent->name == ".." || trimmed == "/") {
    return Status::Error(std::string(operation) + ": the path names no entry");
  }
  const std::string folder =
      slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : trimmed.substr(0, slash));
  return OpenWalked(folder, operation, &parent->folder);
}

Status OpenFolder(const std::string& path, std::string_view operation, Fd* folder) {
  const std::string trimmed = WithoutTrailingSlashes(path);
  const size_t anchor = AnchorLength(trimmed);
  if (anchor == 0 || anchor == trimmed.size()) {
    return OpenWalked(trimmed, operation, folder);  // opened as named
  }
  Parent parent;
  Status status = OpenParent(trimmed, operation, &parent);
  if (!status.ok()) return status;
  return OpenChild(parent.folder.get(), parent.name, trimmed, operation, folder);
}

Status OpenChild(int folder, const std::string& name, const std::string& shown,
                 std::string_view operation, fd_io::Fd* child) {
  child->Reset(OpenAt(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
  if (!child->valid()) return Refused(operation, shown, folder, name, errno);
  return CheckOwner(operation, shown, child->get());
}

}  // namespace MRTTAV::platform::no_follow
