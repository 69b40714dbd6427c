// Folder and file helpers: where the application data lives, and whole-folder
// create, delete and copy.
//
// Paths use "/" separators. No function throws or logs; the creation and the copy
// of a tree report a status that says why they failed ("mkdir /a/b: No space left
// on device"), the others success as a bool. Path length is the platform's limit
// (PATH_MAX); a longer path fails.
#pragma once

#include <cstddef>

#include "tav/platform/status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// The all-users application data folder (TAV_ROOT/common, else /var/lib/tav/common),
// created when missing and possible. Always true; `dest` gets the folder.
bool GetCommonAppDataFolder(WStringEx& dest);
// The current user's application data folder (TAV_ROOT/user, else
// ${XDG_DATA_HOME:-~/.local/share}/tav), created private to the user when missing.
// `capacity` in and out: the path and its terminator are copied to `dest` when its
// length is less than `capacity` (true); in every case `capacity` becomes the
// path's length. False as well when there is no such folder (no home folder).
bool GetUserAppDataFolder(wchar_t* dest, size_t& capacity);
// The same folder as text; empty when there is none.
WStringEx GetUserAppDataFolder();

// False for an empty path; true when the path names a folder.
bool FolderExists(const WStringEx& path);
// True when the file can be opened for reading with no sharing: a folder, a
// missing file and a file that another framework open holds exclusively (in any
// process) all count as missing.
bool FileExists(const WStringEx& path);

// Creates every folder along the path, shortest first, then the path itself.
// Folders this call creates below the all-users folder are writable by its group
// and keep that group (mode 02775 exactly); elsewhere the umask decides; no folder
// is writable by everyone. Existing folders are left as they are. Below the two
// application data folders no symbolic link is followed, here and in the deletes and
// copies below, and a run as root refuses a folder another user owns. Ok when
// FolderExists(path) afterwards; else why the last folder could not be made.
platform::Status CreateFolderTree(const WStringEx& path);
// The same for the folder that holds the file `path`; false when `path` names
// no folder above it.
bool CreateFolderOf(const WStringEx& path);
// Deletes everything below the folder, then the folder. Read-only files and
// folders go too; symbolic links are removed, never followed. The first entry
// that cannot be removed stops the walk with false; what went stays gone.
bool DeleteFolderTree(const WStringEx& path);
// Copies the whole content of `source` into `destination` (created first, as
// CreateFolderTree does), replacing files of the same name; symbolic links are not
// copied. The error of the first thing that could not be copied.
platform::Status CopyFolder(const WStringEx& destination, const WStringEx& source);

}  // namespace MRTTAV
