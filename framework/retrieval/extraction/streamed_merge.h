// CStreamedMerge: the merge of a response into a stored Messages.xml without
// holding the stored messages as a tree. A tree of 100,000 stored messages is
// several times the processor's caches: building, walking and freeing it cost
// more per message the larger it grows. Here the stored file is read as a
// skeleton (its messages left in the file, their ids and modified-timestamps
// noted), the response's messages are merged against those, the chosen ones
// are appended to the skeleton, and the file is saved once with each stored
// message read again from it, one at a time.
//
// The result is the tree route's (message_merge.h) followed by the pruning of
// the messages the response does not list and of all but the last of each id:
// the same content files, the same bytes of Messages.xml, and `updates` gets
// the "Update" messages auto-update would have seen in the merged document
// before that pruning. The caller must prune with the same list right after
// (it then has nothing left to do), so the route is for a response handled
// directly, not one of several that redirects store in turn.
//
// Only a stored file that the skeleton shows as a full load would is merged so
// (Streamable): its root is `messages`, every message is a self-contained child
// of it with an id of its own, and no `message` or `messages` element lies
// elsewhere; and only a response whose messages are all `message` children of
// its element (ResponseParts::flat). Any other is merged as a tree.
//
// Not thread-safe; made for one merge.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/conditions/msg_filter.h"
#include "framework/cache/message_walk.h"
#include "framework/cache/xml_helpers.h"
#include "tav/msg_status.h"
#include "tav/platform/xml_stream.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class CStreamedMerge {
 public:
  // `filter` decides validity; `listed` holds the ids the response lists, the
  // others are pruned (null: a preloaded cache, which keeps all). Both outlive
  // the merge.
  CStreamedMerge(const CMsgFilter& filter, bool preloaded, bool update_mode,
                 const WStringList* listed);
  CStreamedMerge(const CStreamedMerge&) = delete;
  CStreamedMerge& operator=(const CStreamedMerge&) = delete;

  // Reads the skeleton of the stored `file` into `skeleton`. Code 4, logged as
  // LoadXmlFile logs it, when the file is missing or not well-formed.
  CMsgStatus Load(const WStringEx& file, XmlDocument& skeleton);
  // Whether the skeleton loaded and the response's `parts` can be merged so.
  bool Streamable(const XmlDocument& skeleton, const ResponseParts& parts) const;

  // Merges the response's `messages` into `skeleton` (loaded from `file` in
  // `folder`, its downloads element merged already) and saves `file`. The
  // statuses are CMessageMerge::Merge's: 5 when a content file could not be
  // written (the file is then left as it was; the detail says why), else
  // SaveFailureStatus's when the save failed.
  // `updates`: null, or an empty document that gets a `messages` root with
  // copies of the "Update" messages.
  CMsgStatus Merge(const WStringEx& folder, const WStringEx& file,
                   const std::vector<XmlNode>& messages, XmlDocument& skeleton,
                   XmlDocument* updates);

 private:
  // What a response message became.
  struct Appended {
    XmlNode node;    // in the skeleton
    size_t message;  // its place among the response's messages
    bool live = true;
  };
  // The messages of one id: the stored one (its ordinal) and the one appended
  // last that is still in place (an index into appended_); npos: none.
  struct Slot {
    size_t stored = kNone;
    size_t appended = kNone;
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);

  bool IsValid(size_t message);
  int64_t StoredTimestamp(size_t ordinal) const;
  // False when a content file could not be written (`failure` says why) or a
  // message could not be appended.
  bool MergeMessages(const WStringEx& folder, XmlNode root, WStringEx& failure);
  bool MergeMessage(size_t index, const std::wstring& id, bool has_id, int64_t timestamp,
                    XmlNode root);
  void DropAppended(XmlDocument* updates);
  bool IsListed(std::wstring_view id) const;
  // False when not saved; `disk_failure` gets the system's reason when the disk
  // refused the file.
  bool SaveStored(const WStringEx& file, XmlDocument& skeleton, XmlNode updates,
                  XmlNode first_appended_update, platform::Status& disk_failure);

  const CMsgFilter& filter_;
  const bool preloaded_;
  const bool update_mode_;
  std::unordered_set<std::wstring_view> listed_;
  platform::xml::StreamedChildren found_;
  std::vector<bool> replaced_;  // of each stored message
  // Of one merge: the response's messages, their validity (-1: not asked yet),
  // the appended ones in order, and the slots by id (keyed by the noted ids, or
  // by the appended ids kept in `appended_ids_`, which never move).
  const std::vector<XmlNode>* messages_ = nullptr;
  std::vector<signed char> valid_;
  std::vector<Appended> appended_;
  std::unordered_map<std::wstring_view, Slot> slots_;
  std::deque<std::wstring> appended_ids_;
};

}  // namespace MRTTAV
