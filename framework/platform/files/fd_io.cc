#include "framework/platform/files/fd_io.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace MRTTAV::platform::fd_io {

void Fd::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool CopyBytes(int in, int out) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    if (!WriteAll(out, std::string_view(buffer, static_cast<size_t>(got)))) return false;
  }
}

bool ReadAllFrom(int fd, std::string* bytes) {
  bytes->clear();
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    bytes->append(buffer, static_cast<size_t>(got));
  }
}

std::string RandomLetters(size_t count) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random([] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device() ^ static_cast<uint64_t>(getpid());
  }());
  std::string letters;
  for (size_t i = 0; i < count; ++i) letters += kAlphabet[random() % (sizeof kAlphabet - 1)];
  return letters;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a fresh file beside `target` for writing; its path goes to `temp_path`.
Fd CreateTempBeside(const std::string& target, mode_t mode, std::string* temp_path) {
  const std::string prefix = FolderOf(target) + "/." + NameOf(target) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix + RandomLetters(8) + ".tmp";
    if (candidate.size() >= PATH_MAX) return Fd();
    int fd = OpenRetrying(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (fd >= 0) {
      *temp_path = candidate;
      return Fd(fd);
    }
    if (errno != EEXIST) return Fd();
  }
  return Fd();
}

// Moves a finished temporary file over its target; removes it on failure.
bool CommitTemp(Fd& fd, const std::string& temp, const std::string& target) {
  bool ok = close(fd.Release()) == 0 && rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool ReplaceFile(const std::string& target, const std::function<bool(int fd)>& write) {
  if (target.empty()) return false;
  struct stat existing;
  const bool exists = stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return false;
  std::string temp;
  Fd out = CreateTempBeside(target, 0666, &temp);
  if (!out.valid()) return false;
  const bool ok = write(out.get()) && fdatasync(out.get()) == 0 &&
                  (!exists || fchmod(out.get(), existing.st_mode & 07777) == 0);
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  return CommitTemp(out, temp, target);
}

}  // namespace MRTTAV::platform::fd_io
