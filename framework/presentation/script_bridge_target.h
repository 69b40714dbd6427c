// ScriptBridgeTarget: what the script bridge (CJavascriptExt) asks of the messaging
// system, behind one narrow interface: the facade sits above this room and fills
// it. Arguments come from page script and are checked by the bridge before they get
// here (single key names, bounded conditions); answers follow IScriptBridge's
// contract (tav/script_bridge.h).
#pragma once

#include <cstdint>

#include "framework/cache/message_list.h"
#include "framework/cache/xml_helpers.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class ScriptBridgeTarget {
 public:
  virtual ~ScriptBridgeTarget() = default;

  // The message centre's next message (the sequencer advances); null when none.
  virtual XmlNode GetNextMessage() = 0;
  // The message of the current messages document with exactly this id; null.
  virtual XmlNode GetMessage(const WStringEx& message_id) = 0;
  // The messages the message centre lists (filtered, in its order): all of them,
  // or `all` false those of the current message-type setting.
  virtual MessageList GetListedMessages(bool all) = 0;
  virtual void RecordEvent(const WStringEx& message_id, const WStringEx& source,
                           const WStringEx& action) = 0;
  virtual bool HasEvents(const WStringEx& message_id, const WStringEx& source,
                         const WStringEx& action) = 0;
  virtual void SetDoNotDisplay(const WStringEx& message_id) = 0;
  virtual WStringEx GetHighPriorityIcon() = 0;
  // The effective message policy of `type`; empty when none.
  virtual WStringEx GetPolicyValue(const WStringEx& type) = 0;
  // A path relative to the current message cache folder as a full path; empty
  // when it would leave the folder.
  virtual WStringEx QualifyRelativePath(const WStringEx& path) = 0;
  virtual int GetDownloadJobStatus(const WStringEx& job_id) = 0;
  // The "localpath" of the content the message is shown from; empty when it has
  // none or the path would leave the cache folder.
  virtual WStringEx GetMessageLocalPath(const WStringEx& message_id) = 0;
  virtual bool EvaluateCondition(const WStringEx& expression) = 0;
  virtual WStringEx ReplaceTokens(const WStringEx& text) = 0;
  // The archive window: whether it is open, ending it with `code`, opening it.
  virtual bool IsArchiveOpen() = 0;
  virtual void EndArchive(int code) = 0;
  virtual void OpenArchive(uintptr_t parent_window) = 0;
  virtual void ShowCommunicationPreferences(uintptr_t parent_window) = 0;
  // The check for product updates; true when updates were found.
  virtual bool CheckForUpdates(uintptr_t parent_window) = 0;
};

}  // namespace MRTTAV
