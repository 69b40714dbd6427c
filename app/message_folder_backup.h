// The language folder a retrieval replaces, kept until the retrieval has
// succeeded.
//
// Inboxer retrieves into an empty language folder (so that the result is exactly
// what the server sends now). The folder it had is not deleted first: it is
// renamed to a sibling, "<folder>.inboxer-previous", before the retrieval. After a
// success that copy is renamed to "<folder>.inboxer-discard" and deleted; after a
// failure whatever the retrieval wrote is deleted and the copy is renamed back, so
// the messages are as they were before the run.
//
// A run that dies half-way (a crash, a kill) leaves one of those siblings behind;
// the next run clears them up before it moves anything (RecoverInterruptedRun):
//   "<folder>.inboxer-previous"  the run never learned its outcome, so its
//                                retrieval counts as failed: the folder is
//                                deleted and the copy renamed back;
//   "<folder>.inboxer-discard"   the run had succeeded: the copy is deleted.
// A success that dies between the retrieval and the first rename is thereby
// undone, which leaves the older, complete messages.
//
// The sibling names are fixed, so only one run may use them at a time: callers
// hold the console's named lock (inboxer_names.h) around everything here. A
// language folder with one of these names would be taken for a leftover.
//
// Paths use "/" and have no trailing "/". Nothing throws; the bool results say
// whether the step worked. Nothing is logged or printed.
#pragma once

#include "tav/wstring_ex.h"

namespace MRTTAV {

// `folder` without its last two path components ("a/b/c/d" gives "a/b"); empty
// when it has fewer than three (the result would not be a folder below a root).
WStringEx WithoutLastTwoComponents(const WStringEx& folder);

class MessageFolderBackup {
 public:
  // `folder`: the language folder; must not be empty.
  explicit MessageFolderBackup(WStringEx folder);

  const WStringEx& folder() const { return folder_; }
  WStringEx previous_folder() const;
  WStringEx discard_folder() const;

  // Clears up after an interrupted run (above). False when a leftover could not
  // be cleared; nothing should then be moved.
  bool RecoverInterruptedRun();
  // Renames the folder to the previous sibling. True when it was moved, or when
  // there was no folder to move.
  bool MoveAside();
  // After a success: deletes the moved copy. False when it could not be deleted
  // completely (the next run removes the rest).
  bool DiscardPrevious();
  // After a failure: deletes what the retrieval wrote and renames the copy back
  // (when there was one). False when the folder could not be put back; the copy
  // then stays under the previous name for the next run to restore.
  bool RestorePrevious();

 private:
  WStringEx folder_;
  bool moved_ = false;
};

}  // namespace MRTTAV
