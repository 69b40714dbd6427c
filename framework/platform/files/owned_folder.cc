/*
 * Gives a folder, opened without following planted links, whose entries are checked, read, renamed
 * and removed relative to its open descriptor, so each name is looked up in the very folder that
 * was checked. Open walks to the folder through no_follow, then checks the opened descriptor
 * itself: a folder, owned by the effective user or root, and writable by no other user. The file
 * readers apply the same ownership rule to each file they open, and Remove and Rename hand the
 * descriptor and a name to the FileSystem's *at calls. ReadOwnedFileAt and AdjustFolderMode are
 * one-shot helpers built on the same walk.
 */
#include "tav/platform/owned_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <vector>

#include "framework/platform/errors.h"
#include "framework/platform/files/fd_io.h"
#include "framework/platform/files/no_follow.h"
#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::platform {
namespace {

using fd_io::Fd;

// Only the permission bits (07777) go into the text, so a folder of mode 040775 shows as "775" in
// CheckOwned's messages.
std::string Octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Whether a user other than the effective one is in the group `gid`, as a listed
// member or by their primary group; true when that cannot be told. A user's
// private group (the usual umask 002 makes files writable by it) has nobody else.
// The answers so far: the user database is read once per group and process. Its
// enumeration is not reentrant, which the lock covers too.
struct GroupAnswers {
  Mutex mutex;
  std::map<gid_t, bool> has_others GUARDED_BY(mutex);
};

// The passwd scan notes the effective user's name and counts any other user whose primary group is
// gid; then any listed member whose name differs from that one counts as another. A group the
// database does not know also counts as having others. Each answer is kept for the rest of the
// process, so later changes to the databases are not seen.
bool GroupHasOthers(gid_t gid) {
  static GroupAnswers answers;
  MutexLock lock(answers.mutex);
  if (const auto found = answers.has_others.find(gid); found != answers.has_others.end()) {
    return found->second;
  }
  const uid_t me = geteuid();
  std::string my_name;
  bool others = false;
  setpwent();
  while (const struct passwd* user = getpwent()) {
    if (user->pw_uid == me) {
      my_name = user->pw_name;
    } else if (user->pw_gid == gid) {
      others = true;
    }
  }
  endpwent();
  const struct group* group = getgrgid(gid);
  if (group == nullptr) {
    others = true;
  } else {
    for (char** member = group->gr_mem; !others && *member != nullptr; ++member) {
      others = my_name != *member;
    }
  }
  answers.has_others[gid] = others;
  return others;
}

// Whether the entry of status `st` is owned: its user's or root's, and nobody
// else may write it.
Status CheckOwned(const std::string& shown, const struct stat& st) {
  // Owner first, then writers. Example: the user's folder with mode 0775 passes when its group is
  // the user's private group, fails with "(mode 775)" when another user shares the group, and 0757
  // fails whatever the group.
  const uid_t me = geteuid();
  if (st.st_uid != me && st.st_uid != 0) {
    return Status::PermissionDenied(shown + " belongs to user " + std::to_string(st.st_uid) + ", not to " +
                         (me == 0 ? std::string("root") : "user " + std::to_string(me)));
  }
  if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && GroupHasOthers(st.st_gid))) {
    return Status::PermissionDenied(shown + ": other users can write it (mode " + Octal(st.st_mode) + ")");
  }
  return Status();
}

// Retries only on EINTR; O_CLOEXEC keeps the descriptor from child processes and O_NOCTTY keeps a
// terminal device from becoming the controlling terminal.
int OpenAt(int folder, const std::string& name, int flags) {
  int fd;
  do {
    fd = openat(folder, name.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// The path serves messages only, as Shown("a") gives "<native>/a"; entries are reached through fd
// alone.
struct OwnedFolder::Held {
  Fd fd;
  std::string native;
  std::string Shown(const std::string& name) const { return native + "/" + name; }
};

OwnedFolder::OwnedFolder() = default;
OwnedFolder::~OwnedFolder() = default;
OwnedFolder::OwnedFolder(OwnedFolder&&) noexcept = default;
OwnedFolder& OwnedFolder::operator=(OwnedFolder&&) noexcept = default;

bool OwnedFolder::is_open() const { return held_ && held_->fd.valid(); }

Status OwnedFolder::Open(const std::wstring& path, bool create) {
  // Cleared first, so a failed Open leaves the object closed; held_ takes the new folder only
  // after every check below has passed.
  held_.reset();
  path_ = path;
  auto held = std::make_unique<Held>();
  held->native = NativePath(path);
  if (held->native.empty()) {
    return Status::InvalidArgument("open: the path is empty, too long or holds a NUL");
  }
  if (create && !IsFolder(path)) {
    if (Status made = CreateFolderPath(path, kOwnedFolderMode); !made.ok()) return made;
  }
  if (Status opened = no_follow::OpenFolder(held->native, "open " + held->native, &held->fd);
      !opened.ok()) {
    return opened;
  }
  // The checks run on the opened descriptor, not on the path, so they describe the folder that
  // later calls use.
  struct stat st;
  if (fstat(held->fd.get(), &st) != 0) return PosixError("stat " + held->native, errno);
  if (!S_ISDIR(st.st_mode)) return Status::InvalidArgument(held->native + " is not a folder");
  if (Status owned = CheckOwned(held->native, st); !owned.ok()) return owned;
  held_ = std::move(held);
  return Status();
}

bool OwnedFolder::IsAt(const std::wstring& path) const {
  if (!is_open()) return false;
  // stat follows links, so a path reaching the same folder through a link or another spelling
  // still matches by device and inode.
  const std::string native = NativePath(path);
  struct stat there;
  struct stat held;
  return !native.empty() && stat(native.c_str(), &there) == 0 && fstat(held_->fd.get(), &held) == 0 &&
         there.st_dev == held.st_dev && there.st_ino == held.st_ino;
}

FileInfo OwnedFolder::Info(const std::wstring& name) const {
  FileInfo info;
  struct stat st;
  const std::string native = NativePath(name);
  // A failure returns the default FileInfo; AT_SYMLINK_NOFOLLOW makes a link describe itself
  // (is_link) rather than its target.
  if (!is_open() || native.empty() ||
      fstatat(held_->fd.get(), native.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return info;
  }
  info.is_link = S_ISLNK(st.st_mode);
  info.kind = S_ISREG(st.st_mode) ? EntryKind::kFile
              : S_ISDIR(st.st_mode) ? EntryKind::kFolder
                                    : EntryKind::kOther;
  // Read-only means no write bit for anyone, whoever owns the entry.
  info.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  info.size = static_cast<uint64_t>(st.st_size);
  info.modified = static_cast<int64_t>(st.st_mtime);
  info.mode = st.st_mode & 07777;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  return info;
}

Status OwnedFolder::CheckOwnedFile(const std::wstring& name) const {
  if (!is_open()) return Status::InvalidArgument("the folder is not open");
  const std::string native = NativePath(name);
  const std::string shown = held_->Shown(native);
  struct stat st;
  // The same tests as ReadOwnedFile without opening the file, so the answer holds only until the
  // entry changes.
  if (native.empty() || fstatat(held_->fd.get(), native.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return PosixError("stat " + shown, native.empty() ? EINVAL : errno);
  }
  if (S_ISLNK(st.st_mode)) return Status::PermissionDenied(shown + " is a symbolic link, which is not followed");
  if (!S_ISREG(st.st_mode)) return Status::InvalidArgument(shown + " is not a regular file");
  return CheckOwned(shown, st);
}

Status OwnedFolder::ReadOwnedFile(const std::wstring& name, uint64_t max_bytes,
                                  const std::function<void(std::string_view)>& piece) const {
  if (!is_open()) return Status::InvalidArgument("the folder is not open");
  const std::string native = NativePath(name);
  const std::string shown = held_->Shown(native);
  // Only a single component is accepted, so no further folder is walked past the no-follow checks.
  if (native.empty() || native.find('/') != std::string::npos) {
    return Status::InvalidArgument("open " + shown + ": not a name in the folder");
  }
  // Non-blocking, so that a pipe put there cannot hold the reader.
  Fd file(OpenAt(held_->fd.get(), native, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  // O_NOFOLLOW makes a link at the name fail with ELOOP, which is reported as a refused link.
  if (!file.valid()) {
    if (errno == ELOOP) return Status::PermissionDenied(shown + " is a symbolic link, which is not followed");
    return PosixError("open " + shown, errno);
  }
  struct stat st;
  // As in Open, type and ownership are checked on the descriptor that is then read.
  if (fstat(file.get(), &st) != 0) return PosixError("stat " + shown, errno);
  if (!S_ISREG(st.st_mode)) return Status::InvalidArgument(shown + " is not a regular file");
  if (Status owned = CheckOwned(shown, st); !owned.ok()) return owned;
  std::vector<char> buffer(1 << 16);
  uint64_t total = 0;
  // Reads in 64 KiB pieces; a piece that takes the total past max_bytes fails with EFBIG before it
  // reaches piece, though earlier pieces were already delivered. Example: with max_bytes 100000
  // the first 65536 bytes are delivered, and a second full read brings the total to 131072 and
  // fails.
  for (;;) {
    const ssize_t got = read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return PosixError("read " + shown, errno);
    if (got == 0) return Status();
    total += static_cast<uint64_t>(got);
    if (total > max_bytes) return PosixError("read " + shown, EFBIG);
    piece(std::string_view(buffer.data(), static_cast<size_t>(got)));
  }
}

Status OwnedFolder::ReadOwnedFile(const std::wstring& name, uint64_t max_bytes,
                                  std::string* bytes) const {
  bytes->clear();
  Status status = ReadOwnedFile(name, max_bytes, [bytes](std::string_view piece) {
    bytes->append(piece);
  });
  // Cleared on failure, so a caller never keeps part of a file.
  if (!status.ok()) bytes->clear();
  return status;
}

Status OwnedFolder::Remove(const std::wstring& name) const {
  if (!is_open()) return Status::InvalidArgument("the folder is not open");
  const std::string native = NativePath(name);
  if (native.empty()) return PosixError("remove " + held_->Shown(native), EINVAL);
  // The name is resolved relative to the held descriptor; Shown only builds the message.
  return FileSystem::Current().DeleteFileAt({held_->fd.get(), native, held_->Shown(native)});
}

Status OwnedFolder::Rename(const std::wstring& from, const std::wstring& to) const {
  if (!is_open()) return Status::InvalidArgument("the folder is not open");
  const std::string old_name = NativePath(from);
  const std::string new_name = NativePath(to);
  if (old_name.empty() || new_name.empty()) {
    return PosixError("rename " + held_->Shown(old_name) + " to " + held_->Shown(new_name), EINVAL);
  }
  const int folder = held_->fd.get();
  // Both names lie in this one folder, so the rename never moves an entry out of it.
  return FileSystem::Current().RenameAt({folder, old_name, held_->Shown(old_name)},
                                        {folder, new_name, held_->Shown(new_name)});
}

Status ReadOwnedFileAt(const std::wstring& path, uint64_t max_bytes, std::string* bytes) {
  bytes->clear();
  // Splits at the last slash: "a.txt" is read from ".", "/a.txt" from "/", and "/x/y/z" reads "z"
  // from "/x/y"; the folder must pass Open's ownership checks as well as the file.
  const size_t slash = path.rfind(L'/');
  const std::wstring folder =
      slash == std::wstring::npos ? std::wstring(L".") : (slash == 0 ? L"/" : path.substr(0, slash));
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  OwnedFolder owned;
  if (Status opened = owned.Open(folder, false); !opened.ok()) return opened;
  return owned.ReadOwnedFile(name, max_bytes, bytes);
}

Status AdjustFolderMode(const std::wstring& path, uint32_t add, uint32_t remove) {
  const std::string native = NativePath(path);
  if (native.empty()) return Status::InvalidArgument("chmod: the path is empty, too long or holds a NUL");
  Fd folder;
  if (Status opened = no_follow::OpenFolder(native, "chmod " + native, &folder); !opened.ok()) {
    return opened;
  }
  struct stat st;
  if (fstat(folder.get(), &st) != 0) return PosixError("stat " + native, errno);
  // Example: mode 0775 with remove 022 gives 0755; with add 0 and remove 002 nothing changes and
  // the call succeeds at once, before the owner test.
  const mode_t wanted = ((st.st_mode & 07777) | add) & ~static_cast<mode_t>(remove);
  if (wanted == (st.st_mode & 07777)) return Status();
  // Compared with the effective user, so a run as root is refused on a folder another user owns.
  if (st.st_uid != geteuid()) {
    return Status::PermissionDenied("chmod " + native + ": it belongs to user " + std::to_string(st.st_uid));
  }
  if (fchmod(folder.get(), wanted) != 0) return PosixError("chmod " + native, errno);
  return Status();
}

}  // namespace MRTTAV::platform
