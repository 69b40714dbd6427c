/*
 * CMessageQueries answers questions about the messages document held by the engine's message
 * cache, reached on each call through the message-data object's engine. Every public query wraps
 * its work in GuardedCall and then in one cache operation, WithDocument or WithHandler, with the
 * same empty value handed to both, so an exception and a refused operation give the same answer.
 * The lambdas receive the handler, the held document and the main core, and do all their node
 * reading inside the operation. Push choices copy the chosen message before the operation ends, so
 * the result does not point into a document a later load may replace.
 */
#include "framework/retrieval/message_queries.h"

#include <vector>

#include "framework/base/guarded_call.h"
#include "framework/retrieval/message_data.h"
#include "framework/names/response_xpaths.h"
#include "framework/context/core_constants.h"

namespace MRTTAV {
namespace {

// The content attribute as a text; false when the message has none.
bool ReadContentAttribute(const CMsgXMLHandler& handler, XmlNode message,
                          const WStringEx& content_type, const WStringEx& attribute,
                          WStringEx& value) {
  // Reads in two passes: the first call, with a null buffer, only reports the length into
  // `capacity`, and a null message returns before either call.
  size_t capacity = 0;
  if (!message ||
      !handler.GetContentAttribute(message, content_type, attribute, nullptr, capacity)) {
    return false;
  }
  // One element more than reported, zero-filled, so the text is terminated even if the reported
  // length leaves out the terminator.
  std::vector<wchar_t> buffer(capacity + 1, L'\0');
  // The second call is told the whole buffer size, not the first pass's figure.
  capacity = buffer.size();
  if (!handler.GetContentAttribute(message, content_type, attribute, buffer.data(), capacity)) {
    return false;
  }
  // Assignment from the raw pointer stops at the first L'\0'; `value` is only written on success.
  value = buffer.data();
  return true;
}

}  // namespace

// Looked up anew on every call; this object stores nothing but `data_`.
CMessageCache& CMessageQueries::Cache() { return data_.GetEngine().GetMessageCache(); }

XmlDocument* CMessageQueries::LoadMessages() {
  // An exception from the cache's load becomes nullptr, the same answer as a failed load.
  return GuardedCall(static_cast<XmlDocument*>(nullptr), [this] { return Cache().LoadMessages(); });
}

// Takes no lock itself; every caller here runs it inside a WithDocument lambda, where the cache's
// operation covers the document.
XmlNode CMessageQueries::FindMessage(XmlDocument& document, const WStringEx& message_id) {
  // Linear scan in document order; with duplicate ids the earliest message wins, and no match
  // gives a null node.
  for (const XmlNode& message : document.SelectNodes(kAllMessagesXPath)) {
    if (message.GetAttribute(kIdAttribute) == message_id) return message;
  }
  return XmlNode();
}

MessageList CMessageQueries::GetMessages(const WStringEx& type, bool filtered,
                                         const WStringEx& contexts) {
  return GuardedCall(MessageList(), [&] {
    return Cache().WithDocument(
        MessageList(), [&](CMsgXMLHandler& handler, XmlDocument& document, WTAVCoreBase&) {
          // The held document goes in by address, so unfiltered results are its own nodes.
          return handler.GetMessagesByType(type, filtered, &document, contexts);
        });
  });
}

WStringList CMessageQueries::GetMessageIds(const WStringEx& type, bool filtered,
                                           const WStringEx& contexts) {
  WStringList ids;
  // Ids follow the order GetMessages returns; a failed or refused query gives an empty list.
  for (const XmlNode& message : GetMessages(type, filtered, contexts)) {
    ids.push_back(message.GetAttribute(kIdAttribute));
  }
  return ids;
}

WStringEx CMessageQueries::GetMessageAttribute(const WStringEx& message_id, const WStringEx& name) {
  return GuardedCall(WStringEx(), [&] {
    return Cache().WithDocument(WStringEx(), [&](CMsgXMLHandler&, XmlDocument& document,
                                                 WTAVCoreBase&) {
      // An unknown id yields a null node, and the attribute is read from that node.
      return WStringEx(FindMessage(document, message_id).GetAttribute(name));
    });
  });
}

bool CMessageQueries::GetContentAttribute(const WStringEx& message_id,
                                          const WStringEx& content_type, const WStringEx& attribute,
                                          WStringEx& value) {
  return GuardedCall(false, [&] {
    return Cache().WithDocument(
        false, [&](CMsgXMLHandler& handler, XmlDocument& document, WTAVCoreBase&) {
          // An unknown id reaches ReadContentAttribute as a null node, which answers false before
          // any handler call.
          return ReadContentAttribute(handler, FindMessage(document, message_id), content_type,
                                      attribute, value);
        });
  });
}

bool CMessageQueries::GetDisplayContentAttribute(const WStringEx& message_id,
                                                 const WStringEx& attribute, WStringEx& value) {
  return GuardedCall(false, [&] {
    return Cache().WithDocument(
        false, [&](CMsgXMLHandler& handler, XmlDocument& document, WTAVCoreBase&) {
          const XmlNode message = FindMessage(document, message_id);
          const WStringEx type = handler.GetDisplayContentType(message);
          // An empty display content type means nothing to show: false, with `value` left as it
          // was.
          return !type.empty() && ReadContentAttribute(handler, message, type, attribute, value);
        });
  });
}

WStringEx CMessageQueries::ResolveContentPath(const WStringEx& local_path) {
  return GuardedCall(WStringEx(), [&] {
    // Needs only the handler, not a loaded document, so it runs even when none is held.
    return Cache().WithHandler([&](const CMsgXMLHandler& handler) {
      // With no folder on the handler there is nothing to resolve against.
      if (handler.GetFolderPath().empty()) return WStringEx();
      return handler.GetContentPath(local_path);
    });
  });
}

bool CMessageQueries::IsMessageValid(const WStringEx& message_id) {
  return GuardedCall(false, [&] {
    return Cache().WithDocument(
        false, [&](CMsgXMLHandler& handler, XmlDocument& document, WTAVCoreBase&) {
          const XmlNode message = FindMessage(document, message_id);
          // A null node short-circuits, so the filter only sees messages that exist.
          return message && handler.GetFilter().IsValid(message);
        });
  });
}

bool CMessageQueries::IsMessageVisible(const WStringEx& message_id) {
  return GuardedCall(false, [&] {
    return Cache().WithDocument(
        false, [&](CMsgXMLHandler& handler, XmlDocument& document, WTAVCoreBase&) {
          const XmlNode message = FindMessage(document, message_id);
          return message && handler.GetFilter().IsVisible(message);
        });
  });
}

MessageList CMessageQueries::GetPushMessages(int display_type, bool filtered) {
  return GuardedCall(MessageList(), [&] {
    return Cache().WithDocument(
        MessageList(), [&](CMsgXMLHandler& handler, XmlDocument&, WTAVCoreBase& main) {
          // The handler selects push candidates against the main core's key for
          // kMsgTrackRegistryName.
          return handler.GetPushMessages(display_type, filtered,
                                         main.GetRegistryKey(kMsgTrackRegistryName));
        });
  });
}

WStringList CMessageQueries::GetPushMessageIds(int display_type, bool filtered) {
  return GuardedCall(WStringList(), [&] {
    // The ids are read under the cache's lock: unfiltered messages are nodes of
    // the held document, which another load may replace.
    return Cache().WithDocument(
        WStringList(), [&](CMsgXMLHandler& handler, XmlDocument&, WTAVCoreBase& main) {
          WStringList ids;
          for (const XmlNode& message : handler.GetPushMessages(
                   display_type, filtered, main.GetRegistryKey(kMsgTrackRegistryName))) {
            // Each id is read while the operation still holds the document the nodes belong to.
            ids.push_back(message.GetAttribute(kIdAttribute));
          }
          return ids;
        });
  });
}

PushChoice CMessageQueries::ChoosePushMessage(int display_type, int phase, bool commit,
                                              ScheduleClock clock, PushFilterReport* report,
                                              bool look_only) {
  return GuardedCall(PushChoice(), [&] {
    return Cache().WithDocument(PushChoice(), [&](CMsgXMLHandler& handler, XmlDocument&,
                                                  WTAVCoreBase& main) {
      // One read of the keys below "msg" for the marks and the schedules.
      PushSchedules schedules(main.GetProductKey());
      // `report`, when non-null, goes straight to the handler, and `schedules` is shared with the
      // selectors below.
      const XmlNodeList candidates = handler.GetPushCandidates(
          display_type, main.GetRegistryKey(kMsgTrackRegistryName), report, &schedules);
      // The product key, clock and look-only flag travel together to the selectors.
      const PushScheduleContext context{main.GetProductKey(), clock, look_only};
      PushChoice choice;
      // Only popup and bubble types are handled, and `phase` matters only for popups; any other
      // type leaves the default-constructed choice.
      if (display_type == kPushDisplayPopup) {
        choice = SelectPushPopup(candidates, phase, commit, context, &schedules);
      } else if (display_type == kPushDisplayBubble) {
        choice = SelectPushBubble(candidates, commit, context, &schedules);
      }
      // The chosen node is wrapped in a one-element list and copied, then `chosen` is pointed at
      // the copy's first item; this replaces any candidates the selector stored.
      if (choice.chosen) {
        // The held document may be loaded again once the lock is given back.
        choice.candidates =
            CMsgXMLHandler::CopyMessages(XmlNodeList(std::vector<XmlNode>{choice.chosen}));
        choice.chosen = choice.candidates.Item(0);
      }
      return choice;
    });
  });
}

bool CMessageQueries::IsPushMessageScheduled(const WStringEx& message_id, bool commit,
                                             ScheduleClock clock, ScheduleDecision* decision,
                                             bool look_only) {
  // An empty id is refused before any cache operation or lock.
  if (message_id.empty()) return false;
  return GuardedCall(false, [&] {
    return Cache().WithDocument(false, [&](CMsgXMLHandler&, XmlDocument& document,
                                           WTAVCoreBase& main) {
      // The lookup goes through GetMessageNode, not this class's FindMessage; a missing message
      // answers false.
      const XmlNode message = GetMessageNode(document, message_id);
      if (!message) return false;
      // The MRTTAV:: qualifier calls the free function rather than this member of the same name.
      return MRTTAV::IsPushMessageScheduled(message, {main.GetProductKey(), clock, look_only},
                                            commit, decision);
    });
  });
}

bool CMessageQueries::EvaluateCondition(const WStringEx& condition) {
  return GuardedCall(false, [&] {
    // Only the handler's filter is used, so no loaded document is required.
    return Cache().WithHandler([&](CMsgXMLHandler& handler) {
      return handler.GetFilter().EvaluateCondition(condition);
    });
  });
}

}  // namespace MRTTAV
