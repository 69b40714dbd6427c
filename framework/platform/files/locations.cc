/*
 * Works out where the registry databases, shared and per-user data, temporary files and lock files
 * live, and which program and user are running. When TAV_ROOT is set every location is a folder
 * below it; otherwise fixed system folders, the XDG base folders below the home folder, TMPDIR or
 * a per-user folder in /tmp are used. An empty result means no location could be found or made.
 * Only the temporary and locks folders are created here; the others are only named.
 */
#include "tav/platform/locations.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tav/platform/files.h"
#include "tav/platform/text.h"

namespace MRTTAV::platform {
namespace {

constexpr char kSystemRegistryFolder[] = "/var/lib/tav/registry";
constexpr char kSystemCommonFolder[] = "/var/lib/tav/common";
constexpr char kSharedLocksFolder[] = "/tmp/tav-locks";
constexpr char kPrivateTempPrefix[] = "/tmp/tav-";

std::wstring FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::wstring() : FromNativePath(value);
}

std::wstring WithoutTrailingSlashes(std::wstring path) {
  while (path.size() > 1 && path.back() == L'/') path.pop_back();
  return path;
}

// TAV_ROOT without trailing slash; empty when unset or empty.
std::wstring TavRoot() {
  return WithoutTrailingSlashes(FromEnvironment("TAV_ROOT"));
}

// $HOME, or the home folder of the password database.
std::wstring HomeFolder() {
  std::wstring home = FromEnvironment("HOME");
  if (!home.empty()) return WithoutTrailingSlashes(home);
  struct passwd entry;
  struct passwd* found = nullptr;
  // A failing lookup, or no entry for the user, leaves the home folder empty.
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return WithoutTrailingSlashes(FromNativePath(found->pw_dir));
  }
  return {};
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback
// below the home folder.
std::wstring XdgFolder(const char* variable, const wchar_t* fallback_below_home) {
  std::wstring value = FromEnvironment(variable);
  // A relative value is ignored, as the XDG base folder rules require: XDG_CONFIG_HOME=cfg falls
  // back to $HOME/.config.
  if (!value.empty() && value.front() == L'/') return WithoutTrailingSlashes(value);
  std::wstring home = HomeFolder();
  return home.empty() ? std::wstring() : home + fallback_below_home;
}

// The per-user temporary folder in /tmp: ours alone, or nothing. A folder of that
// name that is a link, belongs to someone else or lets others in is refused, since
// fixed file names are written there.
std::wstring PrivateTempFolder() {
  const std::string path = kPrivateTempPrefix + std::to_string(getuid());
  // A failure is ignored here: the folder may exist already, and lstat below decides whether it is
  // usable.
  mkdir(path.c_str(), 0700);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    return {};
  }
  // Group and other bits are taken away only once the owner is known to be this user; a failing
  // chmod refuses the folder.
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return {};
  return FromNativePath(path);
}

// The shared locks folder: everyone may create lock files, nobody may remove
// another user's (sticky bit).
std::wstring SharedLocksFolder() {
  // Only a folder this call made gets the sticky mode at once, since mkdir's mode is reduced by
  // the umask.
  if (mkdir(kSharedLocksFolder, 0777) == 0) chmod(kSharedLocksFolder, 01777);
  struct stat st;
  if (lstat(kSharedLocksFolder, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  // An existing folder is corrected only when it is ours, as chmod of another user's folder would
  // fail; a foreign one is used as it is.
  if (st.st_uid == getuid() && (st.st_mode & 07777) != 01777) chmod(kSharedLocksFolder, 01777);
  return FromNativePath(kSharedLocksFolder);
}

std::wstring EnsuredFolder(const std::wstring& path, uint32_t mode) {
  // An empty path stays empty instead of reaching CreateFolderPath.
  return !path.empty() && CreateFolderPath(path, mode).ok() ? path : std::wstring();
}

}  // namespace

std::wstring RegistryDatabasePath(bool local_machine) {
  const wchar_t* file = local_machine ? L"/HKLM.db" : L"/HKCU.db";
  std::wstring root = TavRoot();
  if (!root.empty()) return root + L"/registry" + file;
  // The machine database is shared by all users; a user's database goes below the XDG config
  // folder, e.g. $HOME/.config/tav/registry/HKCU.db.
  if (local_machine) return FromNativePath(kSystemRegistryFolder) + file;
  std::wstring config = XdgFolder("XDG_CONFIG_HOME", L"/.config");
  return config.empty() ? std::wstring() : config + L"/tav/registry" + file;
}

std::wstring CommonAppDataFolder() {
  std::wstring root = TavRoot();
  return root.empty() ? FromNativePath(kSystemCommonFolder) : root + L"/common";
}

std::wstring UserAppDataFolder() {
  std::wstring root = TavRoot();
  if (!root.empty()) return root + L"/user";
  std::wstring data = XdgFolder("XDG_DATA_HOME", L"/.local/share");
  return data.empty() ? std::wstring() : data + L"/tav";
}

std::wstring TempFolder() {
  std::wstring root = TavRoot();
  if (!root.empty()) return EnsuredFolder(root + L"/tmp", kPrivateFolderMode);
  std::wstring tmpdir = WithoutTrailingSlashes(FromEnvironment("TMPDIR"));
  if (!tmpdir.empty()) return EnsuredFolder(tmpdir, kPrivateFolderMode);
  return PrivateTempFolder();
}

std::wstring LocksFolder() {
  std::wstring root = TavRoot();
  if (!root.empty()) return EnsuredFolder(root + L"/locks", kPrivateFolderMode);
  return SharedLocksFolder();
}

std::wstring ExecutablePath() {
  std::vector<char> buffer(PATH_MAX);
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // A result that fills the whole buffer may have been cut short, so it counts as a failure like
  // an error does.
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return {};
  return FromNativePath(std::string_view(buffer.data(), static_cast<size_t>(length)));
}

std::wstring ExecutableFolder() {
  std::wstring path = ExecutablePath();
  size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos) return {};
  // An executable directly in / has "/" as its folder rather than an empty string.
  return slash == 0 ? std::wstring(L"/") : path.substr(0, slash);
}

bool LocationsBelowTavRoot() { return !TavRoot().empty(); }

std::wstring UserName() {
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // Uses the effective user, unlike HomeFolder's real user; USER and then LOGNAME serve only when
  // the lookup fails.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return FromNativePath(found->pw_name);
  }
  std::wstring name = FromEnvironment("USER");
  return name.empty() ? FromEnvironment("LOGNAME") : name;
}

}  // namespace MRTTAV::platform
