// CMessageQueries: the messages document of a message-data object and the queries
// that read it (IMessageData's "Messages document and queries").
//
// The document is the engine's XML handler's, in the engine's message cache
// (message_cache.h): loaded from Messages.xml of the current cache, or of the
// preloaded cache when the current one has none, and held by the handler until the
// next load. A query that finds nothing held loads it first. Every query is one
// operation of the cache, under its lock (a background retrieval storing a
// response holds it too), and needs the product context: without one it answers
// false, nothing or an empty text. Nothing throws: an exception inside gives that
// same empty answer.
//
// It serves its message-data object and keeps nothing of its own.
#pragma once

#include "framework/retrieval/msg_xml_handler.h"
#include "framework/schedules/push_choice.h"
#include "framework/cache/xml_helpers.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class CMessageCache;
class CMessageData;

class CMessageQueries {
 public:
  // `data` outlives the queries.
  explicit CMessageQueries(CMessageData& data) : data_(data) {}
  CMessageQueries(const CMessageQueries&) = delete;
  CMessageQueries& operator=(const CMessageQueries&) = delete;

  // The held document after loading it; nullptr without a context, without a base
  // registry key or when none could be loaded.
  XmlDocument* LoadMessages();
  // The messages GetMessageIds names: copies when filtered, else nodes of the held
  // document (valid until it is loaded again).
  MessageList GetMessages(const WStringEx& type, bool filtered, const WStringEx& contexts);
  WStringList GetMessageIds(const WStringEx& type, bool filtered, const WStringEx& contexts);
  WStringEx GetMessageAttribute(const WStringEx& message_id, const WStringEx& name);
  bool GetContentAttribute(const WStringEx& message_id, const WStringEx& content_type,
                           const WStringEx& attribute, WStringEx& value);
  bool GetDisplayContentAttribute(const WStringEx& message_id, const WStringEx& attribute,
                                  WStringEx& value);
  // A local path of the loaded document's folder as a full path; empty when it
  // would leave the folder or nothing is loaded.
  WStringEx ResolveContentPath(const WStringEx& local_path);
  bool IsMessageValid(const WStringEx& message_id);
  bool IsMessageVisible(const WStringEx& message_id);
  bool EvaluateCondition(const WStringEx& condition);

  // Push candidates (CMsgXMLHandler::GetPushMessages) with the product's tracking
  // key. Filtered lists are copies the list keeps alive; unfiltered ones are nodes
  // of the held document, valid until it is loaded again.
  MessageList GetPushMessages(int display_type, bool filtered);
  WStringList GetPushMessageIds(int display_type, bool filtered);
  // The push message of a display type due now (push_choice.h): popups of
  // `phase`, or bubbles. Chosen among the candidates of the held document under
  // the message cache's lock; the chosen message is a copy the choice keeps
  // alive. No choice without a product context, or for another display type.
  // `report`, when given, receives the messages filtering left out.
  // `look_only` writes nothing (PushScheduleContext).
  PushChoice ChoosePushMessage(int display_type, int phase, bool commit, ScheduleClock clock,
                               PushFilterReport* report = nullptr, bool look_only = false);
  // The display schedule of the message with the id (push_choice.h) under the
  // product key; false when no message has the id, or the id is empty.
  bool IsPushMessageScheduled(const WStringEx& message_id, bool commit, ScheduleClock clock,
                              ScheduleDecision* decision, bool look_only = false);

 private:
  CMessageCache& Cache();
  // The first message with the id in the document; a null node when none.
  static XmlNode FindMessage(XmlDocument& document, const WStringEx& message_id);

  CMessageData& data_;
};

}  // namespace MRTTAV
