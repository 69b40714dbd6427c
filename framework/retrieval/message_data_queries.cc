// CMessageData: the cache folders, the messages document and its queries, the
// policy questions and the tracking calls.
#include <vector>

#include "framework/retrieval/message_data.h"
#include "framework/tracking/msg_policy.h"
#include "framework/tracking/msg_tracker.h"
#include "framework/context/core_constants.h"
#include "framework/names/response_xpaths.h"

namespace MRTTAV {

namespace {

// A tracker bound to the product's tracking key, for one call; null without a
// context.
TrackerPtr<WMsgTracker> MakeMessageTracker(WTAVCoreBase* main) {
  // Without a main core there is no key to bind, so the tracker is null, and each tracking call
  // below then does nothing or answers false.
  if (main == nullptr) return nullptr;
  TrackerPtr<WMsgTracker> tracker = MakeTracker<WMsgTracker>();
  // The tracker is bound to the key the main core gives for kMsgTrackRegistryName.
  tracker->SetRegistryKey(main->GetRegistryKey(kMsgTrackRegistryName));
  return tracker;
}

// The content attribute as a text; false when the message has none.
bool ReadContentAttribute(const CMsgXMLHandler& handler, XmlNode message,
                          const WStringEx& contentType, const WStringEx& attribute,
                          WStringEx& value) {
  // Two-pass read: the first call, with a null buffer, only reports the needed length in
  // `capacity`; a null message stops before any call.
  size_t capacity = 0;
  if (!message || !handler.GetContentAttribute(message, contentType, attribute, nullptr,
                                               capacity)) {
    return false;
  }
  // One element beyond the reported length, all zeroed, keeps the text terminated; a reported 5
  // gives a 6-element buffer.
  std::vector<wchar_t> buffer(capacity + 1, L'\0');
  // Reset to the real buffer size so the second call knows how much it may write.
  capacity = buffer.size();
  if (!handler.GetContentAttribute(message, contentType, attribute, buffer.data(), capacity)) {
    return false;
  }
  // Copies up to the first L'\0'; `value` is written only on this success path.
  value = buffer.data();
  return true;
}

// Runs `query` and gives `nothing` instead of an exception.
template <typename Result, typename Query>
Result Guarded(Result nothing, Query query) {
  // catch (...) takes every exception, so callers of Guarded never see one and get `nothing`
  // instead.
  try {
    return query();
  } catch (...) {
    return nothing;
  }
}

}  // namespace

// --- Cache folders ------------------------------------------------------------------

WStringEx CMessageData::GetPreloadedMessagesFolder() {
  return Guarded(WStringEx(), [this] {
    // The lock lives inside the lambda, so its destructor releases it before Guarded returns, also
    // when an exception is caught.
    CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
    WTAVCoreBase* main = GetMainCore();
    // An empty text without a main core.
    return main ? main->GetMessageStorage().GetPreloadedMessagesFolder() : WStringEx();
  });
}

WStringEx CMessageData::GetMessagesFolder(bool current) {
  return Guarded(WStringEx(), [this, current] {
    CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
    WTAVCoreBase* main = GetMainCore();
    // `current` is passed unchanged to the main core's storage.
    return main ? main->GetMessageStorage().GetMessagesFolder(current) : WStringEx();
  });
}

bool CMessageData::HasCacheNumberChanged() {
  // Not wrapped in Guarded, so an exception from the storage reaches the caller; without a main
  // core the answer is false.
  CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
  WTAVCoreBase* main = GetMainCore();
  return main != nullptr && main->GetMessageStorage().HasCacheNumberChanged();
}

void CMessageData::SwitchCache(bool current) {
  CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
  // The main core is only checked for presence; the switch then goes to every core in the core map
  // with the same `current`.
  if (GetMainCore() == nullptr) return;
  for (WTAVCoreBase* core : core_->GetCoreMap()->GetAllCores()) {
    core->GetMessageStorage().SwitchCache(current);
  }
}

// --- The messages document -----------------------------------------------------------

XmlDocument* CMessageData::LoadMessages() {
  return Guarded(static_cast<XmlDocument*>(nullptr), [this]() -> XmlDocument* {
    CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
    WTAVCoreBase* main = GetMainCore();
    // No load without a main core or with an empty base registry key.
    if (main == nullptr || BaseKey().empty()) return nullptr;
    CMsgXMLHandler& handler = engine_.GetXmlHandler();
    const CMessageStorageInfo& storage = main->GetMessageStorage();
    // The current cache folder is tried first, and the handler keeps whichever folder was set
    // last; ResolveContentPath later relies on it.
    handler.SetFolder(storage.GetMessagesFolder(true));
    // Only when the current folder has no messages file does the handler move to the preloaded
    // folder.
    if (!handler.MessagesFileExists()) handler.SetFolder(storage.GetPreloadedMessagesFolder());
    // The handler holds the loaded document, which GetDocument returns afterwards.
    return handler.LoadDocument();
  });
}

bool CMessageData::LoadMessagesDocument() { return LoadMessages() != nullptr; }

XmlNode CMessageData::FindMessage(const WStringEx& messageId) {
  // A held document is reused, and only when none is held does the file get loaded. This takes no
  // lock of its own; every caller here already holds the engine's critical section.
  XmlDocument* document = engine_.GetXmlHandler().GetDocument();
  if (document == nullptr) document = LoadMessages();
  if (document == nullptr) return XmlNode();
  // Linear scan in document order; the first matching id wins, so duplicates resolve to the
  // earliest message.
  for (const XmlNode& message : document->SelectNodes(kAllMessagesXPath)) {
    if (message.GetAttribute(kIdAttribute) == messageId) return message;
  }
  // A null node when no message has the id or nothing could be loaded.
  return XmlNode();
}

WStringList CMessageData::GetMessageIds(const WStringEx& type, bool filtered,
                                        const WStringEx& contexts) {
  return Guarded(WStringList(), [&] {
    CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
    WStringList ids;
    // An empty list without a product context.
    if (GetMainCore() == nullptr) return ids;
    CMsgXMLHandler& handler = engine_.GetXmlHandler();
    XmlDocument* document = handler.GetDocument();
    if (document == nullptr) document = LoadMessages();
    if (document == nullptr) return ids;
    // Ids are collected in the order the handler returns its messages.
    for (const XmlNode& message : handler.GetMessagesByType(type, filtered, document, contexts)) {
      ids.push_back(message.GetAttribute(kIdAttribute));
    }
    return ids;
  });
}

int CMessageData::CountMessages(const WStringEx& type, bool filtered, const WStringEx& contexts) {
  // Counting goes through GetMessageIds, so it may load the document, and it counts 0 without a
  // context or after an exception.
  return static_cast<int>(GetMessageIds(type, filtered, contexts).size());
}

WStringEx CMessageData::GetMessageAttribute(const WStringEx& messageId, const WStringEx& name) {
  return Guarded(WStringEx(), [&] {
    CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
    if (GetMainCore() == nullptr) return WStringEx();
    // No existence check: an unknown id reads the attribute from the null node FindMessage
    // returns.
    return WStringEx(FindMessage(messageId).GetAttribute(name));
  });
}

bool CMessageData::GetContentAttribute(const WStringEx& messageId, const WStringEx& contentType,
                                       const WStringEx& attribute, WStringEx& value) {
  return Guarded(false, [&] {
    CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
    if (GetMainCore() == nullptr) return false;
    // An unknown id arrives as a null node, so ReadContentAttribute answers false and leaves
    // `value` as it was.
    return ReadContentAttribute(engine_.GetXmlHandler(), FindMessage(messageId), contentType,
                                attribute, value);
  });
}

bool CMessageData::GetDisplayContentAttribute(const WStringEx& messageId,
                                              const WStringEx& attribute, WStringEx& value) {
  return Guarded(false, [&] {
    CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
    if (GetMainCore() == nullptr) return false;
    const CMsgXMLHandler& handler = engine_.GetXmlHandler();
    const XmlNode message = FindMessage(messageId);
    // The content type comes from the handler's display choice for this message.
    const WStringEx type = handler.GetDisplayContentType(message);
    // An empty type means nothing to show: false, without any attribute read.
    return !type.empty() && ReadContentAttribute(handler, message, type, attribute, value);
  });
}

WStringEx CMessageData::GetDisplayContentPath(const WStringEx& messageId) {
  WStringEx localPath;
  // Each of the two steps takes the lock on its own: read the display content's local path, then
  // resolve it. A message without a path gives an empty text.
  if (!GetDisplayContentAttribute(messageId, kLocalPathAttribute, localPath)) return WStringEx();
  return ResolveContentPath(localPath);
}

WStringEx CMessageData::ResolveContentPath(const WStringEx& localPath) {
  return Guarded(WStringEx(), [&] {
    CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
    const CMsgXMLHandler& handler = engine_.GetXmlHandler();
    // With no folder set on the handler there is nothing to resolve against, so the result is
    // empty.
    if (handler.GetFolderPath().empty()) return WStringEx();
    return handler.GetContentPath(localPath);
  });
}

bool CMessageData::IsMessageValid(const WStringEx& messageId) {
  return Guarded(false, [&] {
    CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
    if (GetMainCore() == nullptr) return false;
    const XmlNode message = FindMessage(messageId);
    // A null node short-circuits before the filter sees it.
    return message && engine_.GetXmlHandler().GetFilter().IsValid(message);
  });
}

bool CMessageData::IsMessageVisible(const WStringEx& messageId) {
  return Guarded(false, [&] {
    CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
    if (GetMainCore() == nullptr) return false;
    const XmlNode message = FindMessage(messageId);
    return message && engine_.GetXmlHandler().GetFilter().IsVisible(message);
  });
}

bool CMessageData::EvaluateCondition(const WStringEx& condition) {
  return Guarded(false, [&] {
    CTAVCriticalSectionLock hold(engine_.GetCriticalSection());
    // No context check here: the filter evaluates even without a main core.
    return engine_.GetXmlHandler().GetFilter().EvaluateCondition(condition);
  });
}

// --- Policies -----------------------------------------------------------------------------

bool CMessageData::GetPolicy(const WStringEx& type, wchar_t* value, size_t& size) {
  // The policy calls check the main core but take no critical section.
  WTAVCoreBase* main = GetMainCore();
  if (main == nullptr) return false;
  // A fresh CMsgPolicy over the main core's policy store is built for each call.
  return Guarded(false, [&] { return CMsgPolicy(&main->GetPolicyStore()).GetPolicy(type, value, size); });
}

bool CMessageData::SetPolicy(const WStringEx& type, const WStringEx& value, bool fromServer) {
  WTAVCoreBase* main = GetMainCore();
  if (main == nullptr) return false;
  return Guarded(false, [&] {
    return CMsgPolicy(&main->GetPolicyStore()).SetPolicy(type, value, fromServer);
  });
}

// --- Message tracking ---------------------------------------------------------------------

void CMessageData::RecordEvent(const WStringEx& messageId, const WStringEx& source,
                               const WStringEx& type) {
  Guarded(false, [&] {
    // Guarded needs a result type, so these void tracking calls return a discarded bool; none of
    // them takes the engine's lock.
    if (auto tracker = MakeMessageTracker(GetMainCore())) tracker->RecordEvent(messageId, source, type);
    return true;
  });
}

bool CMessageData::HasEvents(const WStringEx& messageId, const WStringEx& source,
                             const WStringEx& type) {
  return Guarded(false, [&] {
    auto tracker = MakeMessageTracker(GetMainCore());
    // No tracker, meaning no main core, answers false.
    return tracker && tracker->HasEvents(messageId, source, type);
  });
}

void CMessageData::SetCustomData(const WStringEx& messageId, const WStringEx& name,
                                 const WStringEx& value) {
  Guarded(false, [&] {
    // Does nothing when there is no tracker; an exception from the tracker is dropped.
    if (auto tracker = MakeMessageTracker(GetMainCore())) tracker->SetCustomData(messageId, name, value);
    return true;
  });
}

void CMessageData::SetDoNotDisplay(const WStringEx& messageId) {
  Guarded(false, [&] {
    // Same pattern: no tracker means no mark is written.
    if (auto tracker = MakeMessageTracker(GetMainCore())) tracker->SetDoNotDisplay(messageId);
    return true;
  });
}

bool CMessageData::IsDoNotDisplay(const WStringEx& messageId) {
  return Guarded(false, [&] {
    auto tracker = MakeMessageTracker(GetMainCore());
    // Without a tracker a message never counts as do-not-display.
    return tracker && tracker->IsDoNotDisplay(messageId);
  });
}

}  // namespace MRTTAV
