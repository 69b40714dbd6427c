// The messaging system's message centre: its rotation of messages, kept across
// runs, and what the script bridge of its pages asks.
#include <memory>
#include <new>
#include <string>

#include "framework/messaging/messaging_system.h"
#include "framework/names/response_xpaths.h"
#include "framework/presentation/javascript_ext.h"
#include "framework/retrieval/message_data.h"
#include "tav/logger.h"
#include "tav/registry.h"
#include "tav/registry_names.h"
#include "tav/text_limits.h"

namespace MRTTAV {
namespace {

constexpr wchar_t kNoMessageAtIndexLog[] = L"ShowMessageBody: the query has no message %u";
constexpr wchar_t kNoBodyFileLog[] =
    L"ShowMessageBody: message %s has no body file in the message cache";

}  // namespace

// Remembers whether the message window was already open before asking windows_ to show the
// message. If windows_ refuses, it returns false and records nothing. The displayed event is
// recorded only when the window was already open and the id names a message in the messages
// document.
bool CMessagingSystem::ShowMessage(const WStringEx& message_id, const WStringEx& page_name) {
  const bool was_open = windows_.IsOpen(PageWindowKind::kMessage);
  if (!windows_.ShowMessage(message_data_, message_id, page_name)) return false;
  // An open window that is given another message shows it without the page
  // reporting it: the view is recorded here.
  if (was_open && GetMessage(message_id)) {
    RecordEvent(message_id, kDisplayedSource, kDisplayedAction);
  }
  return true;
}

// Finds the message id at `index` in the same query that GetMessageIds answers, then opens its
// body file. An allocation failure while listing gives false. An index past the end leaves the id
// empty, which is logged and gives false. For example, with three ids and index 3 the log reads
// "no message 3".
bool CMessagingSystem::ShowMessageBody(const WStringEx& type, bool filtered,
                                       const WStringEx& contexts, size_t index) {
  if (message_data_ == nullptr) return false;
  WStringEx id;
  try {
    const WStringList ids = message_data_->GetMessageIds(type, filtered, contexts);
    if (index < ids.size()) id = ids[index];
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (id.empty()) {
    // The %u format takes an unsigned, so the index is cast for the log line.
    CTAVLogger::Log(WStringEx::Format(kNoMessageAtIndexLog, static_cast<unsigned>(index)), 0);
    return false;
  }
  // The resolved path is empty for a body that would lie outside the cache.
  const WStringEx body = GetMessageBodyFile(id);
  if (body.empty()) {
    CTAVLogger::Log(WStringEx::Format(kNoBodyFileLog, id.c_str()), 0);
    return false;
  }
  return windows_.ShowMessageBody(message_data_, id, body);
}

// `size` works both ways. On entry it is the buffer's capacity in wchar_t; on return it is the
// text length without the terminator. It is 0 when no text was found. A null buffer makes this a
// length query that returns true.
bool CMessagingSystem::GetMessageText(const WStringEx& type, bool filtered,
                                      const WStringEx& contexts, size_t index,
                                      const WStringEx& xpath, wchar_t* buffer, size_t& size) {
  const size_t capacity = size;
  // Reset first so that every early false reports 0.
  size = 0;
  if (message_data_ == nullptr || xpath.empty()) return false;
  std::wstring text;
  try {
    const WStringList ids = message_data_->GetMessageIds(type, filtered, contexts);
    if (index >= ids.size()) return false;
    const XmlNode message = GetMessage(ids[index]);
    // A message that is not in the document gives an empty node, so it fails the same way as an
    // xpath that selects nothing.
    const XmlNode node = message ? message.SelectSingleNode(xpath) : XmlNode();
    if (!node) return false;
    text = node.Text();
  } catch (const std::bad_alloc&) {
    return false;
  }
  size = text.size();
  if (buffer == nullptr) return true;
  // The buffer needs room for the terminator. For the text "Hi" (size 2), a capacity of 2 fails
  // with size still 2, so the caller can retry with 3. A capacity of 3 copies "Hi" and the
  // terminator.
  if (text.size() >= capacity) return false;
  text.copy(buffer, text.size());
  buffer[text.size()] = L'\0';
  return true;
}

// Returns null without a main core. An existing sequencer is reused unless `recreate` is set. A
// new one lists messages through the lambda and resumes from the id that SaveAndReleaseSequencer
// stored under the product key.
WMsgCenterIterativeSequencer* CMessagingSystem::GetSequencer(bool recreate) {
  WTAVCoreBase* main = message_data_ != nullptr ? message_data_->GetMainCore() : nullptr;
  if (main == nullptr) return nullptr;
  if (sequencer_ && !recreate) return sequencer_.get();
  sequencer_.reset();
  // This system has no message-type setting of its own: the centre lists every type.
  sequencer_.reset(new WMsgCenterIterativeSequencer(
      [this] { return message_data_->GetListedMessages(WStringEx()); }));
  // MessagesDocument loads the document on first use.
  sequencer_->SetDocument(MessagesDocument());
  sequencer_->SetCurrentId(RegReadString(HKEY_CURRENT_USER, main->GetProductKey(),
                                         kMessageSequenceLastMsgIdValue));
  return sequencer_.get();
}

// Dereferences message_data_ without a check. StartMessaging and ProcessPendingDownloadJobs test
// it before they call. The sequencer is given the new document and then cleared, so it lists its
// messages anew.
void CMessagingSystem::ReloadMessagesDocument() {
  messages_document_ = message_data_->LoadMessages();
  if (sequencer_) {
    sequencer_->SetDocument(messages_document_);
    sequencer_->Clear();
  }
}

void CMessagingSystem::SaveAndReleaseSequencer() {
  if (!sequencer_) return;
  WTAVCoreBase* main = message_data_ != nullptr ? message_data_->GetMainCore() : nullptr;
  // The next run starts one message further on.
  const WStringEx next = sequencer_->Advance();
  if (main != nullptr) {
    RegWriteString(HKEY_CURRENT_USER, main->GetProductKey(), kMessageSequenceLastMsgIdValue, next);
  }
  sequencer_.reset();
}

// The bridge is handed this object through its ScriptBridgeTarget interface, and the caller owns
// the returned bridge.
std::unique_ptr<IScriptBridge> CMessagingSystem::CreateScriptBridge(IScriptBridgeHost* host,
                                                                    uintptr_t parent_window) {
  ScriptBridgeTarget* target = this;
  return std::make_unique<CJavascriptExt>(target, host, parent_window);
}

// Creates the sequencer on first use. Without a main core it gives an empty node.
XmlNode CMessagingSystem::GetNextMessage() {
  WMsgCenterIterativeSequencer* sequencer = GetSequencer();
  return sequencer != nullptr ? sequencer->GetNextMessage() : XmlNode();
}

// If no document loads, the member stays null and the next call tries again.
XmlDocument* CMessagingSystem::MessagesDocument() {
  if (messages_document_ == nullptr && message_data_ != nullptr) {
    messages_document_ = message_data_->LoadMessages();
  }
  return messages_document_;
}

// An empty id returns an empty node without reaching GetMessageNode.
XmlNode CMessagingSystem::GetMessage(const WStringEx& message_id) {
  XmlDocument* document = MessagesDocument();
  if (document == nullptr || message_id.empty()) return XmlNode();
  return GetMessageNode(*document, message_id);
}

// The bool argument is ignored.
MessageList CMessagingSystem::GetListedMessages(bool) {
  // Without a message-type setting "all" and "the current type" are the same list.
  if (message_data_ == nullptr) return MessageList();
  return message_data_->GetListedMessages(WStringEx());
}

bool CMessagingSystem::HasEvents(const WStringEx& message_id, const WStringEx& source,
                                 const WStringEx& action) {
  return message_data_ != nullptr && message_data_->HasEvents(message_id, source, action);
}

// A policy that fails to read, or does not fit in kTextCapacity characters, comes back as an empty
// string.
WStringEx CMessagingSystem::GetPolicyValue(const WStringEx& type) {
  wchar_t value[kTextCapacity] = {};
  size_t size = kTextCapacity;
  return GetPolicy(type, value, size) ? WStringEx(value) : WStringEx();
}

WStringEx CMessagingSystem::QualifyRelativePath(const WStringEx& path) {
  if (message_data_ == nullptr || path.empty()) return WStringEx();
  return message_data_->ResolveContentPath(path);
}

// Returns the attribute as stored, not the resolved path. Resolution serves only as the check.
WStringEx CMessagingSystem::GetMessageLocalPath(const WStringEx& message_id) {
  WStringEx local_path;
  if (message_data_ == nullptr ||
      !message_data_->GetDisplayContentAttribute(message_id, kLocalPathAttribute, local_path)) {
    return WStringEx();
  }
  // A path that would lead out of the cache is no path of the message's.
  return message_data_->ResolveContentPath(local_path).empty() ? WStringEx() : local_path;
}

bool CMessagingSystem::EvaluateCondition(const WStringEx& expression) {
  return message_data_ != nullptr && message_data_->EvaluateCondition(expression);
}

WStringEx CMessagingSystem::ReplaceTokens(const WStringEx& text) {
  WTAVCoreBase* main = message_data_ != nullptr ? message_data_->GetMainCore() : nullptr;
  // Without a main core the text comes back unchanged.
  return main != nullptr ? main->GetTokenReplacer().ReplaceTokens(text) : text;
}

}  // namespace MRTTAV
