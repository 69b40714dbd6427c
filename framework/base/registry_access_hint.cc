/*
 * Builds the lines shown when a registry hive's database cannot be written. The first line names
 * the refusing path, its owner, group and mode, and the platform's reason. The second gives advice
 * chosen by whether permissions caused the refusal and by the user's group membership.
 * RegWriteAccessHint finds the problem for the hive's file and the two files beside it whose names
 * end in -wal and -shm.
 */
#include "framework/base/registry_access_hint.h"

#include <cstdio>

#include "tav/platform/locations.h"
#include "tav/platform/text.h"
#include "tav/registry.h"

namespace MRTTAV {
namespace {

using Membership = platform::WriteAccessProblem::Membership;

// Where the package keeps the machine's data; what lies below it the package's
// configure step gives back its owner, group and mode.
constexpr wchar_t kPackageStateFolder[] = L"/var/lib/tav/";

WStringEx Narrow(const std::string& text) { return WStringEx(platform::NarrowToWide(text)); }

// Keeps the permission and special bits as four octal digits: mode 0100664 gives "0664".
WStringEx Octal(uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return WStringEx(platform::NarrowToWide(text));
}

}  // namespace

WStringList RegistryAccessHintLines(const WStringEx& what, const WStringEx& database,
                                    const platform::WriteAccessProblem& problem,
                                    bool below_tav_root) {
  const WStringEx user = Narrow(problem.user);
  const WStringEx group = Narrow(problem.group);
  // This text ends most advice lines: when TAV_ROOT is already in use the advice is another
  // folder, otherwise a registry under the home folder.
  const WStringEx own_root =
      below_tav_root ? WStringEx(L"or point TAV_ROOT at a folder you may write")
                     : WStringEx(L"or keep your own registry: export TAV_ROOT=$HOME/tav");
  WStringList lines;
  // When the refusing path is the database itself, the line says "it" instead of repeating the
  // path.
  const bool itself = WStringEx(problem.refusing) == database;
  WStringEx first = what + L" " + database + L" cannot be written by user " + user + L": " +
                    (itself ? WStringEx(L"it") : WStringEx(problem.refusing));
  // Owner, group and mode are added only when the problem knows an owner.
  if (!problem.owner.empty()) {
    first += L" belongs to " + Narrow(problem.owner) + L":" + group + L" with mode " +
             Octal(problem.mode);
  }
  lines.push_back(first + L" (" + Narrow(problem.reason) + L")");
  // A refusal not caused by permissions gets only the own-registry advice.
  if (!problem.by_permission) {
    lines.push_back(L"the system refuses the write whatever the permissions; " + own_root);
    return lines;
  }
  switch (problem.membership) {
    case Membership::kNotInGroup:
      lines.push_back(L"you are not in group " + group + L", whose members may write it: " +
                      L"an administrator adds you with `sudo adduser " + user + L" " + group +
                      L"`, which counts from your next login; " + own_root);
      break;
    case Membership::kInGroupNextLogin:
      lines.push_back(L"you were added to group " + group + L" after this login began: " +
                      L"the membership counts from your next login (log out and in again, " +
                      L"or start a shell in the group with `newgrp " + group + L"`)");
      break;
    case Membership::kInGroup:
      lines.push_back(L"you are in group " + group +
                      L" and still refused: check the folders above it; " + own_root);
      break;
    case Membership::kNoGroupWrite: {
      WStringEx line = L"only " + Narrow(problem.owner) + L" may write it";
      // The package repair is suggested only for paths under the package's state folder, and never
      // when TAV_ROOT placed the database.
      if (!below_tav_root && WStringEx(problem.refusing).StartsWith(kPackageStateFolder)) {
        line += L"; a run as root before the package was installed may have made it so: "
                L"`sudo dpkg-reconfigure tav` gives /var/lib/tav the package's owner, group "
                L"and mode back";
      }
      lines.push_back(line + L"; " + own_root);
      break;
    }
  }
  return lines;
}

WStringList RegWriteAccessHint(HKEY root) {
  const bool machine = root == HKEY_LOCAL_MACHINE;
  const WStringEx database(platform::RegistryDatabasePath(machine));
  // A missing database path, or no problem found for it, gives no lines.
  if (database.empty()) return {};
  const std::optional<platform::WriteAccessProblem> problem =
      platform::FindWriteAccessProblem(database, {database + L"-wal", database + L"-shm"});
  if (!problem) return {};
  return RegistryAccessHintLines(machine ? L"the machine registry" : L"your user registry",
                                 database, *problem, platform::LocationsBelowTavRoot());
}

}  // namespace MRTTAV
