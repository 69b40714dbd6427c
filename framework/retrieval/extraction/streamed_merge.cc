// The rules are CMessageMerge's, asked of what the skeleton noted: at most one
// message of an id is ever in place (a stored id is unique, and a message is
// appended only when none of its id is in place or it replaces that one), so a
// stored message is never a later copy of an id and the pruning needs nothing
// of a stored message but its own id. What needs a stored message's content,
// its validity and its type, is asked while it is read again.
#include "framework/retrieval/extraction/streamed_merge.h"

#include "framework/names/response_xpaths.h"
#include "framework/retrieval/extraction/content_files.h"
#include "framework/retrieval/extraction/extraction_constants.h"
#include "framework/base/decimal_text.h"

namespace MRTTAV {
namespace {

int64_t Timestamp(XmlNode message) {
  return ReadDecimalInt64(message.GetAttribute(kModifiedTimestampAttribute));
}

bool IsUpdate(XmlNode message) {
  return message.GetAttribute(kTypeAttribute) == kUpdateMessageType;
}

}  // namespace

CStreamedMerge::CStreamedMerge(const CMsgFilter& filter, bool preloaded, bool update_mode,
                               const WStringList* listed)
    : filter_(filter), preloaded_(preloaded), update_mode_(update_mode) {
  if (listed != nullptr) listed_.insert(listed->begin(), listed->end());
}

CMsgStatus CStreamedMerge::Load(const WStringEx& file, XmlDocument& skeleton) {
  return LoadXmlSkeleton(skeleton, file, kMessagesElement, kMessageElement, found_,
                         kModifiedTimestampAttribute);
}

bool CStreamedMerge::Streamable(const XmlDocument& skeleton, const ResponseParts& parts) const {
  if (!parts.flat || !found_.plain || found_.nested) return false;
  const XmlNode root = skeleton.Root();
  const ElementName container{kMessagesElement, L""};
  if (!container.Matches(root)) return false;
  bool elsewhere = false;
  ForEachElement(root, [&](XmlNode element) {
    if (element == root) return;
    if (container.Matches(element) || element.IsElementNamed(kMessageElement, L"")) {
      elsewhere = true;
    }
  });
  if (elsewhere) return false;
  // Text beside the messages keeps the saved document from being indented,
  // and the messages read again are written indented.
  using platform::xml::NodeType;
  for (XmlNode node = root.FirstChild(); node; node = node.NextSibling()) {
    const NodeType type = node.Type();
    if (type != NodeType::kElement && type != NodeType::kComment &&
        type != NodeType::kProcessingInstruction) {
      return false;
    }
  }
  for (XmlNode mark : skeleton.SelectNodes(std::wstring(L"//") + platform::xml::kStreamedPlaceholder)) {
    if (mark.Parent() != root) return false;
  }
  std::unordered_set<std::wstring_view> ids;
  ids.reserve(found_.ids.size());
  for (const std::wstring& id : found_.ids) {
    if (id.empty() || !ids.insert(id).second) return false;
  }
  return true;
}

CMsgStatus CStreamedMerge::Merge(const WStringEx& folder, const WStringEx& file,
                                 const std::vector<XmlNode>& messages, XmlDocument& skeleton,
                                 XmlDocument* updates) {
  messages_ = &messages;
  valid_.assign(messages.size(), -1);
  appended_.clear();
  appended_.reserve(messages.size());
  replaced_.assign(found_.ids.size(), false);
  slots_.clear();
  appended_ids_.clear();
  slots_.reserve(found_.ids.size() + messages.size());
  for (size_t i = 0; i < found_.ids.size(); ++i) slots_[found_.ids[i]].stored = i;
  WStringEx failure;
  if (!MergeMessages(folder, skeleton.Root(), failure)) {
    return CMsgStatus(CMsgStatus::kExtractionFailed, failure);
  }

  XmlNode holder;
  if (updates != nullptr) {
    holder = updates->AppendChild(updates->CreateElement(kMessagesElement));
  }
  DropAppended(updates);
  // The stored messages come first in the merged document: their copies go
  // before those of the appended ones.
  const XmlNode first_appended_update = holder ? holder.FirstChild() : XmlNode();
  platform::Status disk_failure;
  if (!SaveStored(file, skeleton, holder, first_appended_update, disk_failure)) {
    return SaveFailureStatus(disk_failure);
  }
  return CMsgStatus(CMsgStatus::kSuccess);
}

bool CStreamedMerge::IsValid(size_t message) {
  signed char& known = valid_[message];
  if (known < 0) known = filter_.IsValid((*messages_)[message]) ? 1 : 0;
  return known != 0;
}

int64_t CStreamedMerge::StoredTimestamp(size_t ordinal) const {
  return ReadDecimalInt64(found_.noted[ordinal]);
}

// CMessageMerge::MergeMessages, with the content chosen as IsContentChosen
// chooses it: always for a preloaded response, otherwise when the message is
// new to the store or newer than the stored one, and valid.
bool CStreamedMerge::MergeMessages(const WStringEx& folder, XmlNode root, WStringEx& failure) {
  InlineContentWriter content(folder);
  bool merging = true;
  const std::vector<XmlNode>& messages = *messages_;
  for (size_t i = 0; i < messages.size(); ++i) {
    const XmlNode message = messages[i];
    const XmlNode id_node = message.GetAttributeNode(kIdAttribute);
    const std::wstring id = id_node ? id_node.Text() : std::wstring();
    const int64_t timestamp = Timestamp(message);
    bool chosen = preloaded_;
    if (!chosen) {
      auto it = slots_.find(id);
      const size_t stored = it == slots_.end() ? kNone : it->second.stored;
      chosen = (stored == kNone || timestamp > StoredTimestamp(stored)) && IsValid(i);
    }
    if (chosen && !content.Write(message)) merging = false;
    if (merging) merging = MergeMessage(i, id, static_cast<bool>(id_node), timestamp, root);
  }
  failure = content.failure();
  return merging;
}

// CMessageMerge::MergeMessage: the message replaces the one of its id in place
// when it is newer; false when it could not be appended.
bool CStreamedMerge::MergeMessage(size_t index, const std::wstring& id, bool has_id,
                                  int64_t timestamp, XmlNode root) {
  XmlNode message = (*messages_)[index];
  if (update_mode_ && !IsUpdate(message)) return true;
  // One without the attribute looks up the empty id like any other, but is
  // found by none once appended.
  auto it = slots_.find(id);
  Slot* slot = it == slots_.end() ? nullptr : &it->second;
  if (slot != nullptr && slot->stored != kNone && !replaced_[slot->stored]) {
    if (timestamp <= StoredTimestamp(slot->stored)) return true;
    replaced_[slot->stored] = true;
  } else if (slot != nullptr && slot->appended != kNone) {
    Appended& current = appended_[slot->appended];
    if (timestamp <= Timestamp(current.node)) return true;
    current.node.Remove();
    current.live = false;
    slot->appended = kNone;
  }
  if (update_mode_) message.SetAttribute(kModifiedTimestampAttribute, kUpdateModeTimestamp);
  XmlDocument& skeleton = *root.OwnerDocument();
  const XmlNode moved = skeleton.AdoptNode(message);
  const XmlNode appended = root.AppendChild(moved ? moved : message);
  if (!appended) return false;
  // The copy is valid exactly when the response message is, asked now.
  IsValid(index);
  if (has_id) {
    if (slot == nullptr) slot = &slots_[appended_ids_.emplace_back(id)];
    slot->appended = appended_.size();
  }
  appended_.push_back(Appended{appended, index});
  return true;
}

bool CStreamedMerge::IsListed(std::wstring_view id) const {
  return preloaded_ || listed_.count(id) != 0;
}

// The appended messages that are invalid go, as the tree route's removal of
// invalid messages; `updates` gets copies of the "Update" ones left; then those
// the pruning drops go: unlisted, or followed by a later one of their id (one
// without an id counts as the empty id).
void CStreamedMerge::DropAppended(XmlDocument* updates) {
  for (Appended& appended : appended_) {
    if (!appended.live) continue;
    if (update_mode_ && !IsUpdate(appended.node)) continue;
    if (IsValid(appended.message)) continue;
    appended.node.Remove();
    appended.live = false;
  }
  if (updates != nullptr) {
    XmlNode holder = updates->Root();
    for (const Appended& appended : appended_) {
      if (appended.live && IsUpdate(appended.node)) {
        holder.AppendChild(updates->ImportNode(appended.node));
      }
    }
  }
  std::unordered_set<std::wstring> met;
  for (size_t i = appended_.size(); i-- > 0;) {
    Appended& appended = appended_[i];
    if (!appended.live) continue;
    std::wstring id = appended.node.GetAttribute(kIdAttribute);
    const bool unlisted = !IsListed(id);
    const bool later_copy = !met.insert(std::move(id)).second;
    if (!unlisted && !later_copy) continue;
    appended.node.Remove();
    appended.live = false;
  }
}

// Each stored message is read again: one replaced goes; one invalid goes (in
// update mode only an "Update" one is asked), after which the "Update" ones
// left are copied for auto-update; one unlisted goes. A message that goes
// whatever it holds is not built at all. (The tree route asks the filter of
// an unlisted one too; the filter only reads, so the answer changes nothing.)
bool CStreamedMerge::SaveStored(const WStringEx& file, XmlDocument& skeleton, XmlNode updates,
                                XmlNode first_appended_update, platform::Status& disk_failure) {
  ClearReadOnlyAttribute(file);
  using platform::xml::ChildAction;
  return platform::xml::SaveRestoringChildren(
      skeleton, file, file, kMessagesElement, kMessageElement,
      [&](XmlNode message, size_t ordinal) {
        if (ordinal >= found_.ids.size() ||
            message.GetAttribute(kIdAttribute) != found_.ids[ordinal]) {
          return ChildAction::kFail;
        }
        if (replaced_[ordinal]) return ChildAction::kSkip;
        const bool update = IsUpdate(message);
        if ((!update_mode_ || update) && !filter_.IsValid(message)) return ChildAction::kSkip;
        if (updates && update) {
          XmlDocument& target = *updates.OwnerDocument();
          updates.InsertBefore(target.ImportNode(message), first_appended_update);
        }
        return IsListed(found_.ids[ordinal]) ? ChildAction::kWrite : ChildAction::kSkip;
      },
      [&](size_t ordinal) {
        // A replaced message is dropped whatever it holds; so is an unlisted
        // one, unless it is needed as an "Update" message for auto-update.
        if (ordinal >= found_.ids.size()) return true;
        return !replaced_[ordinal] && (updates || IsListed(found_.ids[ordinal]));
      },
      /*before_replace=*/nullptr, &disk_failure);
}

}  // namespace MRTTAV
