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
    return Status::PermissionDenied(std::string(operation) + ": " + shown +
                         " is a symbolic link, which is not followed");
  }
  return PosixError(operation, error_number);
}

bool RunAsRoot() {
  static const bool root = geteuid() == 0;
  return root;
}

// Root works only in folders root owns: any other owner could change them under it.
// `st` is the folder's own status.
Status CheckOwner(std::string_view operation, const std::string& shown, const struct stat& st) {
  if (!RunAsRoot() || st.st_uid == 0) return Status();
  return Status::PermissionDenied(std::string(operation) + ": " + shown + " belongs to user " +
                       std::to_string(st.st_uid) + ", not to root");
}

Status CheckOwner(std::string_view operation, const std::string& shown, int folder) {
  if (!RunAsRoot()) return Status();
  struct stat st;
  if (fstat(folder, &st) != 0) return PosixError(operation, errno);
  return CheckOwner(operation, shown, st);
}

// The last folders this thread walked to, kept open. A retrieval writes
// thousands of files into a few folders, and walking to each folder again costs
// a dozen system calls a component. A kept folder is used again only while its
// path still leads to it (same device and inode): one that was renamed, removed
// or replaced is walked to afresh. The kept handle is the folder that was checked
// on the walk, so whatever a link planted since points to, nothing goes through it.
// The handles are lent, not duplicated: a folder forgotten while a caller still
// uses it stays open until that caller is done.
//
// Enough are kept for the parallel downloads of a retrieval, each in its own
// message folder, beside the folder of the messages and the cache above it.
class WalkedFolders {
 public:
  // The deepest kept folder, at or below the anchor's length, that `path` is or
  // lies below, and the length of its path; invalid when there is none or its
  // path leads elsewhere now.
  Folder Find(const std::string& path, size_t anchor, size_t* length) {
    Entry* best = nullptr;
    for (Entry& entry : entries_) {
      if (!entry.folder || entry.path.size() > path.size() || entry.path.size() < anchor ||
          path.compare(0, entry.path.size(), entry.path) != 0 ||
          (path.size() > entry.path.size() && path[entry.path.size()] != '/')) {
        continue;
      }
      if (best == nullptr || entry.path.size() > best->path.size()) best = &entry;
    }
    if (best == nullptr) return Folder();
    struct stat st;
    if (stat(best->path.c_str(), &st) != 0 || st.st_dev != best->device || st.st_ino != best->inode) {
      best->folder.reset();
      return Folder();
    }
    *length = best->path.size();
    best->used = ++clock_;
    return Folder(best->folder);
  }

  // `st` is the folder's own status.
  void Keep(const std::string& path, const std::shared_ptr<fd_io::Fd>& folder,
            const struct stat& st) {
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
    slot->folder = folder;
    slot->path = path;
    slot->device = st.st_dev;
    slot->inode = st.st_ino;
  }

 private:
  struct Entry {
    std::string path;
    std::shared_ptr<fd_io::Fd> folder;
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t used = 0;
  };
  std::array<Entry, 8> entries_;
  uint64_t clock_ = 0;
};

WalkedFolders& ThreadWalkedFolders() {
  thread_local WalkedFolders folders;
  return folders;
}

Folder Unshared(int fd) { return Folder(std::make_shared<Fd>(fd)); }

// Keeps the folder a walk passed just above the one it walked to, so that the
// next walk to a sibling (the next message's folder) starts there, not at the
// anchor: a thread that writes into a thousand message folders and kept none of
// their parent walks the whole path for each.
void KeepParent(const std::string& path, Fd& walked) {
  auto shared = std::make_shared<Fd>(walked.Release());
  struct stat st;
  if (fstat(shared->get(), &st) == 0) ThreadWalkedFolders().Keep(path, shared, st);
}

// Opens `folder` (no trailing slash) for *at calls: below an anchor one component
// at a time, never following a link; elsewhere as named.
Status OpenWalked(const std::string& folder, std::string_view operation, Folder* out) {
  const size_t anchor = AnchorLength(folder);
  if (anchor == 0) {
    const int fd = fd_io::OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return PosixError(operation, errno);
    *out = Unshared(fd);
    return Status();
  }
  size_t start = anchor;
  Folder kept = ThreadWalkedFolders().Find(folder, anchor, &start);
  if (kept.valid() && start == folder.size()) {
    *out = std::move(kept);
    return Status();
  }
  // The walk reads below the kept folder, never changes it.
  int current = kept.get();
  Fd walked;
  if (!kept.valid()) {
    start = anchor;
    walked.Reset(fd_io::OpenRetrying(folder.substr(0, anchor).c_str(), O_RDONLY | O_DIRECTORY));
    if (!walked.valid()) return PosixError(operation, errno);
    current = walked.get();
  }
  bool known = false;  // whether `st` is the status of `current`
  struct stat st;
  size_t current_end = start;  // the length of the path of `current`
  while (start < folder.size()) {
    while (start < folder.size() && folder[start] == '/') ++start;
    if (start >= folder.size()) break;
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    const std::string name = folder.substr(start, end - start);
    const std::string shown = folder.substr(0, end);
    if (name == "..") {
      return Status::PermissionDenied(std::string(operation) + ": " + shown + " leads back up");
    }
    if (name != ".") {
      Fd next(OpenAt(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
      if (!next.valid()) return Refused(operation, shown, current, name, errno);
      // A run as root looks at each folder for its owner; the last one's status
      // also identifies it when kept.
      known = RunAsRoot();
      if (known) {
        if (fstat(next.get(), &st) != 0) return PosixError(operation, errno);
        Status owner = CheckOwner(operation, shown, st);
        if (!owner.ok()) return owner;
      }
      if (end == folder.size() && walked.valid() && current_end > anchor) {
        KeepParent(folder.substr(0, current_end), walked);
      }
      walked.Reset(next.Release());
      current = walked.get();
      current_end = end;
    }
    start = end;
  }
  if (!walked.valid()) {  // nothing below the kept folder: "." parts only
    *out = std::move(kept);
    return Status();
  }
  auto shared = std::make_shared<Fd>(walked.Release());
  if (known || fstat(shared->get(), &st) == 0) ThreadWalkedFolders().Keep(folder, shared, st);
  *out = Folder(std::move(shared));
  return Status();
}

}  // namespace

Status OpenParent(const std::string& path, std::string_view operation, Parent* parent) {
  const std::string trimmed = WithoutTrailingSlashes(path);
  const size_t slash = trimmed.rfind('/');
  parent->name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (parent->name.empty() || parent->name == "." || parent->name == ".." || trimmed == "/") {
    return Status::InvalidArgument(std::string(operation) + ": the path names no entry");
  }
  const std::string folder =
      slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : trimmed.substr(0, slash));
  return OpenWalked(folder, operation, &parent->folder);
}

int Folder::TakeOwned() {
  if (!fd_) return -1;
  const int fd = fd_.use_count() == 1 ? fd_->Release() : fcntl(fd_->get(), F_DUPFD_CLOEXEC, 0);
  fd_.reset();
  return fd;
}

Status OpenFolder(const std::string& path, std::string_view operation, Fd* folder) {
  const std::string trimmed = WithoutTrailingSlashes(path);
  const size_t anchor = AnchorLength(trimmed);
  if (anchor == 0 || anchor == trimmed.size()) {
    Folder opened;  // as named
    Status status = OpenWalked(trimmed, operation, &opened);
    if (status.ok()) {
      folder->Reset(opened.TakeOwned());
      if (!folder->valid()) status = PosixError(operation, errno);
    }
    return status;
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
  if (AnchorLength(shown) == 0) return Status();  // a folder an administrator named
  return CheckOwner(operation, shown, child->get());
}

}  // namespace MRTTAV::platform::no_follow
