// Where things live. Without TAV_ROOT the Linux standard places; with TAV_ROOT set
// (tests, the demo, a non-root user) everything lives below that one folder:
//
//   what                         default                                   with TAV_ROOT
//   HKEY_LOCAL_MACHINE database  /var/lib/tav/registry/HKLM.db              $TAV_ROOT/registry/HKLM.db
//   HKEY_CURRENT_USER database   ${XDG_CONFIG_HOME:-~/.config}/tav/registry/HKCU.db
//                                                                           $TAV_ROOT/registry/HKCU.db
//   all-users application data   /var/lib/tav/common                        $TAV_ROOT/common
//   user application data        ${XDG_DATA_HOME:-~/.local/share}/tav       $TAV_ROOT/user
//   temporary folder             $TMPDIR, else /tmp/tav-<uid> (mode 0700)   $TAV_ROOT/tmp
//   named locks                  /tmp/tav-locks (mode 1777)                 $TAV_ROOT/locks
//
// Every folder returned here has no trailing slash. The functions read the
// environment on each call, so a test may change TAV_ROOT between calls.
#pragma once

#include <string>

namespace MRTTAV::platform {

std::wstring RegistryDatabasePath(bool local_machine);
// True when TAV_ROOT is set (not empty): everything lives below it.
bool LocationsBelowTavRoot();
std::wstring CommonAppDataFolder();
std::wstring UserAppDataFolder();
// Creates the folder when missing (the per-user one private to its user). Empty
// when it cannot be made.
std::wstring TempFolder();
// Creates the folder when missing. Empty when it cannot be made.
std::wstring LocksFolder();

// Full path of the running executable, as the system reports it; empty when unknown.
std::wstring ExecutablePath();
// Folder of the running executable, without trailing slash; empty when unknown.
std::wstring ExecutableFolder();

// The user's login name, or empty.
std::wstring UserName();

}  // namespace MRTTAV::platform
