// Files and folders: the primitives the framework's file helpers stand on.
//
// Paths are the framework's wide text with "/" separators; on disk they are UTF-8.
// A path that is empty, holds a NUL or is PATH_MAX bytes or longer in UTF-8 makes
// every call fail: nothing here ever works on a shortened path.
//
// Every call stands alone (no handle outlives it, except an ExclusiveFile), never
// throws and logs nothing. A call that changes or reads a file reports a Status whose
// message says what failed and why ("mkdir /a/b: Permission denied"), for the
// caller's log line; a look-up reports false or an empty result.
//
// Creating, removing, renaming and writing files go through the platform's file
// system seam (framework/platform/file_system.h), where a test can fail one call.
//
// "Read-only" is the Windows attribute seen through POSIX permissions: a file is
// read-only when none of its write permission bits is set.
//
// No-sharing opens. Windows opens a file "with no sharing" so that any other open
// of it fails while it is held. Here every such open (ExclusiveFile) takes an
// exclusive flock on the file, and the existence probe FileOpenableForReading takes
// a shared one without waiting: a file that another ExclusiveFile holds, in this
// process or another, counts as not openable. Opens outside the framework that take
// no lock are not seen, exactly as they would not conflict on Windows either when
// they share. flock locks belong to the open file description, so two opens in one
// process exclude each other like two processes do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tav/platform/status.h"

namespace MRTTAV::platform {

class WritableFile;

// The on-disk form of a path (UTF-8); empty when the path cannot be used (see above).
std::string NativePath(std::wstring_view path);
// A name or path read from the file system, as framework text. Bytes that are not
// UTF-8 become U+FFFD.
std::wstring FromNativePath(std::string_view native);

// Permission modes for new folders, applied exactly whatever the process umask,
// unless kFolderModeLessUmask is added: then the umask applies as it does to any
// program's new folder. No folder the framework makes is writable by everyone (a
// writable message cache would let any local user replace pages the script bridge
// trusts).
inline constexpr uint32_t kFolderModeLessUmask = 010000000;
// Below the user's own data: what the user's umask allows.
inline constexpr uint32_t kUserFolderMode = 0777 | kFolderModeLessUmask;
// Below the all-users data, which every user of the product shares: writable by the
// group of the folder above (the package makes the all-users folder's group "tav"),
// setgid so that new folders keep that group.
inline constexpr uint32_t kSharedFolderMode = 02775;
inline constexpr uint32_t kPrivateFolderMode = 0700;

enum class EntryKind { kMissing, kFile, kFolder, kOther };

struct FileInfo {
  EntryKind kind = EntryKind::kMissing;
  bool read_only = false;
  bool is_link = false;       // the path itself is a symbolic link
  uint64_t size = 0;
  int64_t modified = 0;       // seconds since 1970-01-01 UTC
  uint32_t mode = 0;          // permission bits
  uint64_t device = 0;        // device and inode together identify the file
  uint64_t inode = 0;
  // The last change of content or status (ctime), in nanoseconds since 1970.
  // Nothing can set it back: with the identity and the size it tells whether a
  // file is still the one seen before.
  int64_t changed_ns = 0;
};

// Follows symbolic links for `kind`, `size`, `modified`, `mode` and the identity;
// `is_link` tells whether the path itself is one. A dangling link is kOther.
// False (and kind kMissing) when nothing is there or it cannot be asked.
bool GetFileInfo(const std::wstring& path, FileInfo* info);
bool IsFolder(const std::wstring& path);
// The bytes an unprivileged user may still write on the file system that holds
// `path` (the space reserved for root not counted). False when it cannot be asked.
bool FreeBytesForUser(const std::wstring& path, uint64_t* bytes);

// Why this process may not write a file at `path` (or make it there): the entry
// that refuses, with its owner, group and permission bits, and where the group's
// write permission would let it in, whether this process is in that group. For a
// person's error message, after a write failed; it asks the system again and may
// find nothing when the cause was another.
struct WriteAccessProblem {
  // The file itself, a journal beside it, or the nearest existing folder above it.
  std::wstring refusing;
  std::string reason;  // the system's words ("Permission denied")
  bool by_permission = false;  // refused by the permission bits (not a read-only mount...)
  std::string owner;   // user name, or the number when it has none
  std::string group;   // group name, or the number
  uint32_t mode = 0;   // permission bits, setgid and sticky included
  enum class Membership {
    kNoGroupWrite,       // the group may not write it either
    kInGroup,            // this process is in the group, and still refused
    kInGroupNextLogin,   // the group database lists the user, this login predates it
    kNotInGroup,
  } membership = Membership::kNoGroupWrite;
  std::string user;    // this process's user name, or the number
};
// `companions` are files beside `path` that a writer of it also writes (a
// database's journals), checked when they exist. Nothing when every check passes.
std::optional<WriteAccessProblem> FindWriteAccessProblem(
    const std::wstring& path, const std::vector<std::wstring>& companions = {});

// True when `path` can be opened for reading now and is not a folder, and no
// ExclusiveFile holds it. Does not wait.
bool FileOpenableForReading(const std::wstring& path);

// Makes the file writable by its owner again (Windows: clears read-only).
Status ClearReadOnly(const std::wstring& path);
// Removes every write bit (Windows: sets read-only).
Status SetReadOnly(const std::wstring& path);
// Adds owner write permission to a folder, so that its entries can be deleted.
Status MakeFolderWritable(const std::wstring& path);

// Creates one folder whose parent exists, then sets `mode` (above). Ok only when
// this call created it; an existing folder is left as it is.
//
// Below the all-users and the user's application data folders no call here that
// creates, removes, renames, writes, lists or changes an entry follows a symbolic
// link on the way, nor replaces what a link points to; a run as root also refuses
// a folder there that another user owns (framework/platform/files/no_follow.h).
// Reads and look-ups (GetFileInfo, IsFolder, ReadWholeFile) follow links.
Status CreateFolder(const std::wstring& path, uint32_t mode);
// The mode a new folder at `folder` gets, for the calls below that make several.
using FolderModeOf = std::function<uint32_t(const std::wstring& folder)>;
// Creates the folder and every missing folder above it, shortest first, each new
// one with mode_of(its path) (or `mode`); existing folders are left as they are.
// Ok when the folder exists afterwards; else the last creation's error.
Status CreateFolderPath(const std::wstring& path, const FolderModeOf& mode_of);
Status CreateFolderPath(const std::wstring& path, uint32_t mode);

struct FolderEntry {
  std::wstring name;
  EntryKind kind = EntryKind::kOther;  // of what the entry points to, links followed
  bool is_link = false;
};
// The entries of a folder other than "." and "..", in no particular order.
// An error when the folder cannot be read.
Status ListFolder(const std::wstring& path, std::vector<FolderEntry>* entries);
// True when the folder can be read and holds no entry: without looking at each
// entry of a full one, as ListFolder does.
bool IsEmptyFolder(const std::wstring& path);

// Removes a file or a symbolic link (never a folder). Read-only files go too.
Status DeleteFile(const std::wstring& path);
// Moves a file, a folder or a link to another name in one step; what is at `to`
// is replaced (an empty folder only by a folder).
Status MoveEntry(const std::wstring& from, const std::wstring& to);
// Removes an empty folder.
Status RemoveFolder(const std::wstring& path);
// Removes the folder and everything below it; a symbolic link in it is removed,
// never followed, and a folder without write permission is given it so that its
// entries can go. An error when `path` is not a folder that can be listed, or at
// the first entry that cannot be removed; what went stays gone.
Status RemoveFolderTree(const std::wstring& path);

enum class CopyMode {
  kFailIfExists,
  kOverwrite,          // a read-only destination makes the copy fail, as on Windows
  kOverwriteReadOnly,  // a read-only destination is replaced too
};
// Copies a regular file's bytes, permission bits and modification time; a source
// that is a symbolic link is refused. The copy
// is written beside the destination and renamed over it, so a reader never sees
// half a file. An error when the source is not a readable file, the destination is
// a folder, or `mode` forbids replacing what is there.
Status CopyFile(const std::wstring& source, const std::wstring& destination, CopyMode mode);

// Copies everything `source` holds into `destination`, which is made first as
// CreateFolderPath makes it (and so is each sub-folder), files replaced as `mode`
// says (CopyFile). Symbolic links and special files are passed over (a link in a
// shared cache would copy whatever it names), and a destination inside the source
// is not copied into itself. The first failure ends the walk and is returned; what
// was copied stays.
Status CopyFolderTree(const std::wstring& destination, const std::wstring& source, CopyMode mode,
                      const FolderModeOf& mode_of);

// Replaces (or creates) `path` with `bytes`: written to a temporary file beside
// it, flushed to disk and renamed over it, so a crash leaves the old file or the
// new one, never half of one. An existing file keeps its permission bits; a new one
// gets the usual ones (0666 less the umask). An error when anything fails; the old
// file is then untouched.
Status WriteFileAtomically(const std::wstring& path, std::string_view bytes);

// The whole content of a file; an error when it cannot be read.
Status ReadWholeFile(const std::wstring& path, std::string* bytes);
// The whole content of a regular file (a symbolic link to one counts) of at most
// `max_bytes` bytes. Never waits on a pipe or device, never reads more than
// `max_bytes` + 1 bytes: anything that is no regular file is an error ("open
// <path>: Not a regular file"), and so is a longer file ("read <path>: File too
// large").
Status ReadRegularFile(const std::wstring& path, size_t max_bytes, std::string* bytes);
// The same for the file `relative` ("a/b.htm") below `folder`, never leaving it:
// a relative path with an empty, "." or ".." component is refused, and no
// symbolic link below `folder` is followed ("open <path>: <name> is a symbolic
// link, which is not followed"); `folder` itself is opened as named.
Status ReadRegularFileBelow(const std::wstring& folder, const std::wstring& relative,
                            size_t max_bytes, std::string* bytes);
// Whether `relative` names a regular file below `folder` that ReadRegularFileBelow
// would read: ok, or the error that says why not. For a file that another program
// opens by its path, which would follow a symbolic link planted below `folder`.
Status CheckRegularFileBelow(const std::wstring& folder, const std::wstring& relative);

// Last modification time in seconds since 1970-01-01 UTC.
bool GetModificationTime(const std::wstring& path, int64_t* seconds);
Status SetModificationTime(const std::wstring& path, int64_t seconds);

// Creates a new empty file prefix + random letters + suffix in `folder`, readable
// and writable by its owner only, that did not exist before. Returns its path, or
// empty when none could be made.
std::wstring CreateUniqueFile(const std::wstring& folder, std::wstring_view prefix,
                              std::wstring_view suffix);

// A file opened with no sharing (see above). Closing (or destruction) releases it.
class ExclusiveFile {
 public:
  enum class Mode {
    kReadExisting,      // read only; fails when missing
    kAppendAlways,      // write at the end; created (0600) when missing
    kReadWriteAlways,   // read and rewrite; created (0600) when missing
  };

  ExclusiveFile();
  ~ExclusiveFile();
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;

  // An error when the file cannot be opened in `mode` or another open holds it;
  // does not wait. Symbolic links are not followed for the write modes.
  Status Open(const std::wstring& path, Mode mode);
  bool is_open() const { return descriptor() >= 0; }
  // The whole content, from the start.
  Status ReadAll(std::string* bytes);
  // Writes all bytes at the end of the file.
  Status Append(std::string_view bytes);
  // Makes the content exactly `bytes`.
  Status Overwrite(std::string_view bytes);
  void Close();

 private:
  int descriptor() const;

  // A write mode's file, through the file system seam; a read's descriptor.
  std::unique_ptr<WritableFile> writing_;
  int reading_ = -1;
  std::string native_path_;  // for messages
};

}  // namespace MRTTAV::platform
