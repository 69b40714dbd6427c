// A folder that nobody but its user can change, held open: where a program keeps
// files it will run, such as the download manager's job files.
//
// "Nobody but its user" (owned below): the entry belongs to the effective user or
// to root, and nobody else may write it: not everyone, and not its group unless
// that group has no other user in it (a user's private group, which a umask of
// 002 makes files writable by). A run as root
// accepts root alone, since any other owner could change the entry under it. A
// folder that others may write would let them replace any file in it by a rename,
// whatever the file's own mode, and a file that others may write they can simply
// rewrite.
//
// The folder is checked when it is opened and every call afterwards names an entry
// directly in it, relative to the open descriptor and never following a symbolic
// link: what a call reaches is in the folder that was checked, whatever is renamed
// around it later. Nothing here throws or logs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tav/platform/files.h"
#include "tav/platform/status.h"

namespace MRTTAV::platform {

// The mode of a folder only its user writes: 0755, exactly, whatever the umask.
inline constexpr uint32_t kOwnedFolderMode = 0755;
// A folder that the users of a product share and in which each keeps entries of
// its own: writable by the group, setgid so that new entries keep the group, and
// sticky so that a member can neither remove nor replace another member's entry.
inline constexpr uint32_t kSharedStickyFolderMode = 03775;
inline constexpr uint32_t kStickyBit = 01000;
// Write permission for the group and for others.
inline constexpr uint32_t kOthersWriteBits = 0022;

class OwnedFolder {
 public:
  OwnedFolder();
  ~OwnedFolder();
  OwnedFolder(OwnedFolder&&) noexcept;
  OwnedFolder& operator=(OwnedFolder&&) noexcept;

  // Opens the folder `path`; below the application data folders no link on the way
  // is followed (files.h). With `create`, a missing folder is made first, with
  // missing folders above it, each with kOwnedFolderMode. An error when it is not a
  // folder, or not owned ("<path>: other users can write it (mode 2775)", "<path>
  // belongs to user 65534, not to root").
  Status Open(const std::wstring& path, bool create);
  bool is_open() const;
  const std::wstring& path() const { return path_; }

  // Whether `path` still leads to this very folder.
  bool IsAt(const std::wstring& path) const;

  // The entry `name` itself, a link not followed; kMissing when nothing is there.
  FileInfo Info(const std::wstring& name) const;
  // Whether the entry `name` is a regular file that is owned (see above).
  Status CheckOwnedFile(const std::wstring& name) const;
  // The bytes of the owned regular file `name`, handed to `piece` as they are read;
  // an error when the file is not one, cannot be read or is longer than `max_bytes`.
  Status ReadOwnedFile(const std::wstring& name, uint64_t max_bytes,
                       const std::function<void(std::string_view)>& piece) const;
  Status ReadOwnedFile(const std::wstring& name, uint64_t max_bytes, std::string* bytes) const;

  // Removes the entry `name` (a file or a link, never a folder).
  Status Remove(const std::wstring& name) const;
  // Renames `from` to `to` within the folder, replacing what is at `to`.
  Status Rename(const std::wstring& from, const std::wstring& to) const;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
  std::wstring path_;
};

// Reads the owned regular file `path` in its owned folder (both checked as above)
// of at most `max_bytes`.
Status ReadOwnedFileAt(const std::wstring& path, uint64_t max_bytes, std::string* bytes);

// Adds the mode bits `add` to the folder `path` and removes `remove`, when the
// folder belongs to the effective user (a link is not followed); ok when the
// folder has the bits asked for afterwards.
Status AdjustFolderMode(const std::wstring& path, uint32_t add, uint32_t remove);

}  // namespace MRTTAV::platform
