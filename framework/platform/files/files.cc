#include "tav/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "framework/platform/files/fd_io.h"
#include "tav/platform/text.h"

namespace MRTTAV::platform {
namespace {

using fd_io::CommitTemp;
using fd_io::CopyBytes;
using fd_io::CreateTempBeside;
using fd_io::Fd;
using fd_io::OpenRetrying;
using fd_io::RandomLetters;
using fd_io::ReadAllFrom;
using fd_io::ReplaceFile;
using fd_io::WriteAll;


bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

EntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  return EntryKind::kOther;
}

bool ChangeMode(const std::wstring& path, mode_t add, mode_t remove) {
  std::string native = NativePath(path);
  struct stat st;
  if (native.empty() || stat(native.c_str(), &st) != 0) return false;
  mode_t mode = ((st.st_mode & 07777) | add) & ~remove;
  return mode == (st.st_mode & 07777) || chmod(native.c_str(), mode) == 0;
}

}  // namespace

std::string NativePath(std::wstring_view path) {
  if (path.empty() || path.find(L'\0') != std::wstring_view::npos) return {};
  std::string native = WideToUtf8(path);
  if (native.size() >= PATH_MAX) return {};
  return native;
}

std::wstring FromNativePath(std::string_view native) { return Utf8ToWide(native); }

bool GetFileInfo(const std::wstring& path, FileInfo* info) {
  *info = FileInfo();
  std::string native = NativePath(path);
  struct stat st;
  if (native.empty() || lstat(native.c_str(), &st) != 0) return false;
  info->is_link = S_ISLNK(st.st_mode);
  if (info->is_link && stat(native.c_str(), &st) != 0) {
    info->kind = EntryKind::kOther;  // dangling
    return true;
  }
  info->kind = KindOf(st.st_mode);
  info->read_only = IsReadOnlyMode(st.st_mode);
  info->size = static_cast<uint64_t>(st.st_size);
  info->modified = st.st_mtim.tv_sec;
  info->mode = st.st_mode & 07777;
  info->device = st.st_dev;
  info->inode = st.st_ino;
  info->changed_ns = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

bool IsFolder(const std::wstring& path) {
  std::string native = NativePath(path);
  struct stat st;
  return !native.empty() && stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileOpenableForReading(const std::wstring& path) {
  std::string native = NativePath(path);
  if (native.empty()) return false;
  Fd fd(OpenRetrying(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
  struct stat st;
  if (!fd.valid() || fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // A shared lock: two probes never fail each other, an exclusive holder fails both.
  return flock(fd.get(), LOCK_SH | LOCK_NB) == 0;
}

bool ClearReadOnly(const std::wstring& path) { return ChangeMode(path, S_IWUSR, 0); }

bool SetReadOnly(const std::wstring& path) {
  return ChangeMode(path, 0, S_IWUSR | S_IWGRP | S_IWOTH);
}

bool MakeFolderWritable(const std::wstring& path) { return ChangeMode(path, S_IWUSR, 0); }

bool CreateFolder(const std::wstring& path, uint32_t mode) {
  std::string native = NativePath(path);
  if (native.empty() || mkdir(native.c_str(), mode) != 0) return false;
  chmod(native.c_str(), mode);  // mkdir's mode is masked by the umask
  return true;
}

bool CreateFolderPath(const std::wstring& path, uint32_t mode) {
  if (NativePath(path).empty()) return false;
  for (size_t slash = path.find(L'/', 1); slash != std::wstring::npos;
       slash = path.find(L'/', slash + 1)) {
    CreateFolder(path.substr(0, slash), mode);
  }
  CreateFolder(path, mode);
  return IsFolder(path);
}

bool ListFolder(const std::wstring& path, std::vector<FolderEntry>* entries) {
  entries->clear();
  std::string native = NativePath(path);
  if (native.empty()) return false;
  Fd folder(OpenRetrying(native.c_str(), O_RDONLY | O_DIRECTORY));
  DIR* dir = folder.valid() ? fdopendir(folder.get()) : nullptr;
  if (dir == nullptr) return false;
  folder.Release();  // owned by `dir` now
  while (struct dirent* item = readdir(dir)) {
    std::string_view name(item->d_name);
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.name = FromNativePath(name);
    struct stat st;
    if (fstatat(dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.is_link = S_ISLNK(st.st_mode);
      if (!entry.is_link || fstatat(dirfd(dir), item->d_name, &st, 0) == 0) {
        entry.kind = KindOf(st.st_mode);
      }
    }
    entries->push_back(std::move(entry));
  }
  closedir(dir);
  return true;
}

bool DeleteFile(const std::wstring& path) {
  std::string native = NativePath(path);
  return !native.empty() && unlink(native.c_str()) == 0;
}

bool RemoveFolder(const std::wstring& path) {
  std::string native = NativePath(path);
  return !native.empty() && rmdir(native.c_str()) == 0;
}

bool CopyFile(const std::wstring& source, const std::wstring& destination, CopyMode mode) {
  std::string from = NativePath(source);
  std::string to = NativePath(destination);
  if (from.empty() || to.empty()) return false;
  Fd in(OpenRetrying(from.c_str(), O_RDONLY));
  struct stat source_stat;
  if (!in.valid() || fstat(in.get(), &source_stat) != 0 || !S_ISREG(source_stat.st_mode)) {
    return false;
  }
  struct stat target_stat;
  if (stat(to.c_str(), &target_stat) == 0) {
    if (mode == CopyMode::kFailIfExists || S_ISDIR(target_stat.st_mode)) return false;
    if (mode == CopyMode::kOverwrite && IsReadOnlyMode(target_stat.st_mode)) return false;
  }
  std::string temp;
  Fd out = CreateTempBeside(to, 0600, &temp);
  if (!out.valid()) return false;
  const struct timespec times[2] = {{0, UTIME_OMIT}, source_stat.st_mtim};
  bool ok = CopyBytes(in.get(), out.get()) &&
            fchmod(out.get(), source_stat.st_mode & 0777) == 0 &&
            futimens(out.get(), times) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  return CommitTemp(out, temp, to);
}

bool WriteFileAtomically(const std::wstring& path, std::string_view bytes) {
  return ReplaceFile(NativePath(path), [bytes](int fd) { return WriteAll(fd, bytes); });
}

bool ReadWholeFile(const std::wstring& path, std::string* bytes) {
  bytes->clear();
  std::string native = NativePath(path);
  if (native.empty()) return false;
  Fd fd(OpenRetrying(native.c_str(), O_RDONLY));
  return fd.valid() && ReadAllFrom(fd.get(), bytes);
}

bool GetModificationTime(const std::wstring& path, int64_t* seconds) {
  std::string native = NativePath(path);
  struct stat st;
  if (native.empty() || stat(native.c_str(), &st) != 0) return false;
  *seconds = st.st_mtim.tv_sec;
  return true;
}

bool SetModificationTime(const std::wstring& path, int64_t seconds) {
  std::string native = NativePath(path);
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
  return !native.empty() && utimensat(AT_FDCWD, native.c_str(), times, 0) == 0;
}

std::wstring CreateUniqueFile(const std::wstring& folder, std::wstring_view prefix,
                              std::wstring_view suffix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring candidate = folder + L"/" + std::wstring(prefix) +
                             Utf8ToWide(RandomLetters(8)) + std::wstring(suffix);
    std::string native = NativePath(candidate);
    if (native.empty()) return {};
    Fd fd(OpenRetrying(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
    if (fd.valid()) return candidate;
    if (errno != EEXIST) return {};
  }
  return {};
}

ExclusiveFile::~ExclusiveFile() { Close(); }

bool ExclusiveFile::Open(const std::wstring& path, Mode mode) {
  Close();
  std::string native = NativePath(path);
  if (native.empty()) return false;
  int flags = O_RDONLY;
  if (mode == Mode::kAppendAlways) flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW;
  if (mode == Mode::kReadWriteAlways) flags = O_RDWR | O_CREAT | O_NOFOLLOW;
  Fd fd(OpenRetrying(native.c_str(), flags | O_NOCTTY, 0600));
  struct stat st;
  if (!fd.valid() || fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode) ||
      flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return false;
  }
  fd_ = fd.Release();
  return true;
}

bool ExclusiveFile::ReadAll(std::string* bytes) {
  return fd_ >= 0 && lseek(fd_, 0, SEEK_SET) == 0 && ReadAllFrom(fd_, bytes);
}

bool ExclusiveFile::Append(std::string_view bytes) {
  return fd_ >= 0 && lseek(fd_, 0, SEEK_END) >= 0 && WriteAll(fd_, bytes);
}

bool ExclusiveFile::Overwrite(std::string_view bytes) {
  return fd_ >= 0 && ftruncate(fd_, 0) == 0 && lseek(fd_, 0, SEEK_SET) == 0 &&
         WriteAll(fd_, bytes);
}

void ExclusiveFile::Close() {
  if (fd_ >= 0) close(fd_);  // closing the last descriptor drops the lock
  fd_ = -1;
}

}  // namespace MRTTAV::platform
