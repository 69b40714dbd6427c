// IMessageInspectorSource: what the message inspector (tav/message_inspector.h)
// reads of a messaging system beyond IMessagingSystem: the framework's
// message-data object and the push choice made without writing anything. The
// framework's messaging system is one and hands itself out through
// IMessagingSystem::GetInspectorSource; a messaging system that is not the
// framework's hands out none, and the inspector then answers nothing.
#pragma once

#include "framework/retrieval/msg_xml_handler.h"
#include "framework/schedules/push_choice.h"

namespace MRTTAV {

class CMessageData;

class IMessageInspectorSource {
 public:
  // The message-data object; null before Init.
  virtual CMessageData* GetInspectedData() = 0;
  // The push choice as CMessagingSystem makes it (messaging_system.h).
  virtual bool ArePushPopupsHeldBack(int phase) const = 0;
  virtual PushChoice ChoosePushPopup(int phase, bool commit, PushFilterReport* report,
                                     bool look_only) = 0;
  virtual PushChoice ChoosePushBubble(bool commit, PushFilterReport* report, bool look_only) = 0;

 protected:
  ~IMessageInspectorSource() = default;
};

}  // namespace MRTTAV
