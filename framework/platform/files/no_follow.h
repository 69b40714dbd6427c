// Walking to a file or folder without following a symbolic link that nobody put
// there on purpose. Private to framework/platform/.
//
// The framework's data lives below two anchors, the all-users and the user's
// application data folders (locations.h). Links above an anchor are the
// administrator's (a /var on another disk) and are followed; below an anchor every
// entry is the framework's own, and the all-users part is writable by every user of
// the product. A link there is what an attacker plants to make a privileged run
// delete or write another user's files, so below an anchor each folder is opened
// relative to the one above it with O_NOFOLLOW | O_DIRECTORY, and the operation
// itself is made relative to the opened parent (mkdirat, unlinkat, renameat, openat),
// so the folder checked is the folder used. A path outside both anchors (a
// destination an administrator names) has its parent opened as named.
//
// A run as root also refuses, below an anchor, a folder owned by anyone but root:
// the owner of a folder can swap what is in it between two calls.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "framework/platform/files/fd_io.h"
#include "tav/platform/status.h"

namespace MRTTAV::platform::no_follow {

// An open folder, either the caller's alone or shared with the folders this
// thread keeps from its last walks (no_follow.cc): a call in a kept folder then
// costs neither a new descriptor nor closing it. Closed when the last holder goes.
class Folder {
 public:
  Folder() = default;
  explicit Folder(std::shared_ptr<fd_io::Fd> fd) : fd_(std::move(fd)) {}
  int get() const { return fd_ ? fd_->get() : -1; }
  bool valid() const { return get() >= 0; }
  // The descriptor for the caller to own: the shared one when nobody else holds
  // it, else a duplicate; -1 when there is none.
  int TakeOwned();

 private:
  std::shared_ptr<fd_io::Fd> fd_;
};

// The folder that holds the last component of a native path, open, and that
// component's name.
struct Parent {
  Folder folder;
  std::string name;
};

// Opens the parent of `path` as described above. On failure the message is
// `operation` ("mkdir /a/b"), ": " and the system's reason, or what stood in the way
// ("/a is a symbolic link, which is not followed").
Status OpenParent(const std::string& path, std::string_view operation, Parent* parent);

// Opens the folder `path` itself for reading its entries and for *at calls: below
// an anchor the same way, its last component not followed either; elsewhere as
// named.
Status OpenFolder(const std::string& path, std::string_view operation, fd_io::Fd* folder);

// Opens the sub-folder `name` of the open `folder` without following a link; below
// an anchor a run as root also refuses a folder another user owns. `shown` is the
// sub-folder's path, for the anchor and the message.
Status OpenChild(int folder, const std::string& name, const std::string& shown,
                 std::string_view operation, fd_io::Fd* child);

}  // namespace MRTTAV::platform::no_follow
