// CMsgPolicyStore: the three "Message.policy" files of a product and the
// effective value of each policy type.
//
// Files. The product's own file (in its module folder) is only read; the machine
// file (all users) takes the policies the message server sends; the user file
// takes the current user's own choices. Each is an XML policy list (see
// policy_file_format.h); a missing or unreadable file reads as an empty list.
//
// Effective value of a type. The user's and the machine's policy of the type
// compete by their timestamps (the later change first, the user's on a tie);
// the product's policy comes last. A candidate whose `when` XPath selects nothing
// in the condition document is passed over; the first remaining one that has a
// `value` attribute gives the value. Nothing applies: the value is empty.
//
// Writes change the in-memory document and then save the whole file, through a
// temporary file beside it that is renamed over it, so a crash leaves the old
// file or the new one. A failed save returns false and leaves the memory changed.
//
// Errors are return values; nothing throws (allocation failures included) and
// nothing is logged. One internal mutex guards the documents, so reads and writes
// may come from several threads; each call is atomic on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "framework/cache/xml_helpers.h"
#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class CMsgPolicyStore {
 public:
  // Seconds since 1970-01-01 UTC, as written into a changed policy's timestamp.
  using Clock = std::function<int64_t()>;

  // The wall clock (platform::NowSeconds), or the given one (tests); an empty
  // clock means the wall clock.
  CMsgPolicyStore();
  explicit CMsgPolicyStore(Clock clock);
  ~CMsgPolicyStore();
  CMsgPolicyStore(const CMsgPolicyStore&) = delete;
  CMsgPolicyStore& operator=(const CMsgPolicyStore&) = delete;

  // Each file path becomes folder + "Message.policy". Folders end with "/"; one
  // is added when missing. An empty folder names no file: it reads as empty and
  // is never written (rather than a file in the working folder). Setting the
  // machine or user folder makes it pending again: the next write to that file
  // creates the folder first. The documents follow the paths at the next Load,
  // so set the folders before loading.
  void SetFolders(const WStringEx& product_folder) EXCLUDES(mutex_);
  void SetMachineFolder(const WStringEx& folder) EXCLUDES(mutex_);
  void SetUserFolder(const WStringEx& folder) EXCLUDES(mutex_);

  // Creates an empty condition document and reads the three files; a file that
  // is missing or does not parse reads as the empty policy list. True, and the
  // store is loaded, when the documents could be created; false only when memory
  // ran out (the store is then not loaded).
  bool Load() EXCLUDES(mutex_);
  bool IsLoaded() const EXCLUDES(mutex_);
  // When loaded: reads the three files again from the paths set now (after the
  // folders moved), keeping the condition document; true. When not loaded:
  // nothing, false (Load reads them).
  bool ReloadFiles() EXCLUDES(mutex_);

  // When loaded: the XML text becomes the condition document against which the
  // `when` conditions are evaluated. A text that does not parse makes the store
  // not loaded (every later read gives empty values and every write fails) until
  // the next Load. Does nothing when not loaded.
  void SetConditionDocument(const WStringEx& xml) EXCLUDES(mutex_);

  // The effective value of `type` (empty when not loaded or nothing applies).
  // `size` in and out, in characters: with no buffer, true; when the value is
  // shorter than `size`, it is copied with its terminator, true; otherwise false
  // and the buffer is untouched. In every case `size` becomes the value's length.
  // A missing policy therefore reads as true with an empty value.
  bool GetPolicy(const WStringEx& type, wchar_t* buffer, size_t& size) const EXCLUDES(mutex_);
  // The same value without a length limit; empty when not loaded, nothing
  // applies or memory ran out.
  WStringEx GetPolicy(const WStringEx& type) const EXCLUDES(mutex_);

  // Writes `value` as the policy of `type`: into the machine file when
  // `from_server`, else into the user file. False when not loaded, the type is
  // empty, the target has no folder or the save fails. A policy element is
  // created when missing (and the `policylist` root when the document has none).
  // Its `when` becomes empty. Its timestamp becomes the clock's time when the
  // target is the user file, or when `when` or `value` changed; writing the same
  // value again to the machine file keeps the old timestamp.
  bool SetPolicy(const WStringEx& type, const WStringEx& value, bool from_server) EXCLUDES(mutex_);

  // The three file paths; empty while their folder is not set.
  WStringEx ProductFilePath() const EXCLUDES(mutex_);
  WStringEx MachineFilePath() const EXCLUDES(mutex_);
  WStringEx UserFilePath() const EXCLUDES(mutex_);

 private:
  struct PolicyFile {
    WStringEx folder;  // ends with "/"; empty when not set
    WStringEx path;    // folder + "Message.policy"; empty when not set
    XmlDocument document;
    bool folder_pending = true;  // true until the folder has been created
  };

  static void SetFolder(PolicyFile& file, const WStringEx& folder);
  static void LoadFile(PolicyFile& file);
  WStringEx EffectivePolicy(const WStringEx& type) const REQUIRES(mutex_);
  bool WritePolicy(PolicyFile& file, const WStringEx& type, const WStringEx& value,
                   bool renew_timestamp) REQUIRES(mutex_);
  int64_t Now() const REQUIRES(mutex_);

  mutable platform::Mutex mutex_;
  Clock clock_ GUARDED_BY(mutex_);
  PolicyFile product_ GUARDED_BY(mutex_);
  PolicyFile machine_ GUARDED_BY(mutex_);
  PolicyFile user_ GUARDED_BY(mutex_);
  XmlDocument condition_ GUARDED_BY(mutex_);
  bool loaded_ GUARDED_BY(mutex_) = false;
};

}  // namespace MRTTAV
