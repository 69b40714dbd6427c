/*
 * Finds why this process could not write a file. It checks, with the effective ids, the file
 * itself, then each existing companion, then the nearest existing folder above it. The first
 * refusal is described with the user, owner, group, mode and how the user stands to the group. A
 * path with no native form yields no problem.
 */
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tav/platform/files.h"

namespace MRTTAV::platform {
namespace {

using Membership = WriteAccessProblem::Membership;

// Falls back to the numeric id when the entry is missing or does not fit the buffer.
std::string UserNameOf(uid_t uid) {
  struct passwd entry;
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

// The group's name, and whether the group database lists `user` in it (or makes it
// the user's primary group).
std::string GroupNameOf(gid_t gid, const std::string& user, bool* lists_user) {
  *lists_user = false;
  // The primary group comes from the passwd entry, because gr_mem need not list users whose
  // primary group it is; a failed lookup leaves the flag unset.
  struct passwd user_entry;
  struct passwd* user_found = nullptr;
  std::vector<char> user_buffer(16384);
  if (getpwnam_r(user.c_str(), &user_entry, user_buffer.data(), user_buffer.size(),
                 &user_found) == 0 &&
      user_found && user_found->pw_gid == gid) {
    *lists_user = true;
  }
  struct group entry;
  struct group* found = nullptr;
  std::vector<char> buffer(65536);
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::to_string(gid);
  }
  for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (user == *member) *lists_user = true;
  }
  return found->gr_name;
}

// The effective gid is checked first because getgroups need not include it. The first call only
// sizes the list, and the second may return fewer entries.
bool ProcessInGroup(gid_t gid) {
  if (getegid() == gid) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Examples: "/a/b" gives "/a", "/a" gives "/", and "b" gives ".".
std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether this process may use `native` as `how` asks (W_OK, X_OK); the system's
// reason when not.
struct Refusal {
  std::string reason;
  bool by_permission = false;
};

bool Allowed(const std::string& native, int how, Refusal* refusal) {
  if (faccessat(AT_FDCWD, native.c_str(), how, AT_EACCESS) == 0) return true;
  // Only EACCES and EPERM count as permission refusals; other errors, such as a read-only file
  // system, still refuse but are marked otherwise.
  refusal->by_permission = errno == EACCES || errno == EPERM;
  refusal->reason = std::strerror(errno);
  return false;
}

WriteAccessProblem Describe(const std::string& native, const Refusal& refusal) {
  WriteAccessProblem problem;
  problem.refusing = FromNativePath(native);
  problem.reason = refusal.reason;
  problem.by_permission = refusal.by_permission;
  problem.user = UserNameOf(geteuid());
  struct stat info;
  // When the path cannot be stat'd, the problem carries only the path, reason and user.
  if (stat(native.c_str(), &info) != 0) return problem;
  problem.owner = UserNameOf(info.st_uid);
  bool lists_user = false;
  problem.group = GroupNameOf(info.st_gid, problem.user, &lists_user);
  // 07777 keeps the permission bits plus setuid, setgid and sticky, and drops the file type.
  problem.mode = info.st_mode & 07777;
  // The group matters only when group write is set and the user is not the owner, whose own bits
  // decide. kInGroupNextLogin means the database lists the user but this process does not hold the
  // group.
  if ((info.st_mode & S_IWGRP) == 0 || info.st_uid == geteuid()) {
    problem.membership = Membership::kNoGroupWrite;
  } else if (ProcessInGroup(info.st_gid)) {
    problem.membership = Membership::kInGroup;
  } else {
    problem.membership = lists_user ? Membership::kInGroupNextLogin : Membership::kNotInGroup;
  }
  return problem;
}

}  // namespace

std::optional<WriteAccessProblem> FindWriteAccessProblem(
    const std::wstring& path, const std::vector<std::wstring>& companions) {
  const std::string native = NativePath(path);
  if (native.empty()) return std::nullopt;
  Refusal reason;
  struct stat info;
  // A file that does not exist, like a missing companion, is skipped and only its folder is
  // checked.
  if (stat(native.c_str(), &info) == 0) {
    if (!Allowed(native, W_OK, &reason)) return Describe(native, reason);
    for (const std::wstring& companion : companions) {
      const std::string other = NativePath(companion);
      if (!other.empty() && stat(other.c_str(), &info) == 0 && !Allowed(other, W_OK, &reason)) {
        return Describe(other, reason);
      }
    }
  }
  // The folder that holds it, or the nearest one above that exists: a new file, or
  // a writer's journals, are made there.
  std::string folder = ParentOf(native);
  while (folder != "/" && stat(folder.c_str(), &info) != 0) folder = ParentOf(folder);
  // Creating an entry needs both write and search permission on the folder.
  if (!Allowed(folder, W_OK | X_OK, &reason)) return Describe(folder, reason);
  return std::nullopt;
}

}  // namespace MRTTAV::platform
