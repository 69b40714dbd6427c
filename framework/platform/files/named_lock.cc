#include "tav/platform/named_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

#include "tav/platform/files.h"
#include "tav/platform/locations.h"
#include "tav/platform/text.h"

namespace MRTTAV::platform {
namespace {

constexpr char kLockFileSuffix[] = ".lock";
// Longer encoded names are shortened and made unique again by a hash of the name.
constexpr size_t kMaxEncodedName = 200;

// Letters, digits, '-' and '_' stand for themselves; every other byte of the UTF-8
// name is written as %XX, so any name gives one valid file name.
std::string EncodeName(const std::wstring& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : WideToUtf8(name)) {
    hash = (hash ^ c) * 1099511628211ull;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  if (encoded.size() > kMaxEncodedName) {
    encoded.resize(kMaxEncodedName - 17);
    encoded += '~';
    for (int shift = 60; shift >= 0; shift -= 4) encoded += kHex[(hash >> shift) & 15];
  }
  return encoded;
}

int OpenLockFile(const std::wstring& path, bool create) {
  std::string native = NativePath(path);
  if (native.empty()) return -1;
  for (int attempt = 0; attempt < 10; ++attempt) {
    int fd = open(native.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT || !create) return fd;
    // Created apart from opening: in a sticky shared folder an O_CREAT open of
    // another user's existing file may be refused.
    fd = open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fchmod(fd, 0666);  // other users must be able to open it for writing to lock it
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// A write lock on the whole file, owned by the open file description: two opens
// exclude each other even in one process, and the kernel drops the lock when the
// descriptor is closed or its process dies.
struct flock WholeFileLock() {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

bool TakeLock(int fd) {
  struct flock lock = WholeFileLock();
  int result;
  do {
    result = fcntl(fd, F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// Asks whether another open file description holds the lock, without taking it:
// a test that took the lock for a moment could make a real TryAcquire fail.
bool LockHeldElsewhere(int fd) {
  struct flock lock = WholeFileLock();
  return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

}  // namespace

struct NamedLock::HolderTable {
  std::map<std::wstring, NamedLock*> by_path;
};

// Both never destroyed: used until the very end.
NamedLock::HolderTable& NamedLock::Holders() {
  static HolderTable* table = new HolderTable();
  return *table;
}

Mutex& NamedLock::HeldMutex() {
  static Mutex* mutex = new Mutex();
  return *mutex;
}

std::wstring NamedLockFilePath(const std::wstring& name) {
  std::wstring folder = LocksFolder();
  if (folder.empty()) return {};
  return folder + L"/" + FromNativePath(EncodeName(name) + kLockFileSuffix);
}

NamedLock::NamedLock(std::wstring name) : name_(std::move(name)) {}

NamedLock::~NamedLock() { Release(); }

bool NamedLock::TryAcquire() {
  if (IsHeld()) return true;
  std::wstring path = NamedLockFilePath(name_);
  int fd = path.empty() ? -1 : OpenLockFile(path, true);
  if (fd < 0) return false;
  if (!TakeLock(fd)) {
    close(fd);
    return false;
  }
  MutexLock guard(HeldMutex());
  fd_ = fd;
  path_ = path;
  Holders().by_path[path] = this;
  return true;
}

bool NamedLock::AcquireWithin(int timeout_ms) {
  // A lock cannot be waited for with a bound, so the wait polls with a growing pause.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (TryAcquire()) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

void NamedLock::Release() {
  MutexLock guard(HeldMutex());
  if (fd_ < 0) return;
  Holders().by_path.erase(path_);
  close(fd_);
  fd_ = -1;
}

bool NamedLock::IsHeld() const {
  MutexLock guard(HeldMutex());
  return fd_ >= 0;
}

bool NamedLock::IsHeldByAnyone(const std::wstring& name) {
  std::wstring path = NamedLockFilePath(name);
  int fd = path.empty() ? -1 : OpenLockFile(path, false);
  if (fd < 0) return false;  // no file: nobody ever took it here
  bool held = LockHeldElsewhere(fd);
  close(fd);
  return held;
}

bool NamedLock::ForceRelease(const std::wstring& name) {
  std::wstring path = NamedLockFilePath(name);
  MutexLock guard(HeldMutex());
  HolderTable& holders = Holders();
  auto holder = holders.by_path.find(path);
  if (path.empty() || holder == holders.by_path.end()) return false;
  close(holder->second->fd_);
  holder->second->fd_ = -1;
  holders.by_path.erase(holder);
  return true;
}

}  // namespace MRTTAV::platform
