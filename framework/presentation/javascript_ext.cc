/*
 * Serves script calls to message methods: a call found by dispatch id or by name is checked
 * against its table entry's argument types and then run on target_, with host_ offered some window
 * tasks first. An unknown method gives no value at all; wrong arguments, a missing target or an
 * exception give the method's neutral value, except token replacement, which gives back its input
 * text. Texts handed to scripts are kept under kTextCapacity, and names used as registry keys must
 * be non-empty and hold no backslash.
 */
#include "framework/presentation/javascript_ext.h"

#include <exception>
#include <memory>

#include "framework/base/guarded_call.h"
#include "framework/names/response_xpaths.h"
#include "tav/text_limits.h"

namespace MRTTAV {
namespace {

// The dispatch ids of the method table (tav/script_bridge.h).
enum DispatchId : int32_t {
  // These values must equal the table's dispatch ids; Call switches on them, and an id with no
  // case here answers the neutral value.
  kGetNextMessageId = 1,
  kGetNextMessage = 2,
  kGetMessage = 3,
  kGetMessageIdList = 4,
  kOnMsgDisplayed = 5,
  kShowMessagePreferenceUi = 6,
  kNotifyMessageTracking = 7,
  kHasMessageBeenTracked = 8,
  kGetHighPriorityIconPath = 9,
  kShowMessageArchive = 10,
  kCloseWindow = 11,
  kGetOptInOutStatus = 12,
  kQualifyRelativePath = 13,
  kGetDownloadJobStatus = 14,
  kGetMessageLocalPath = 15,
  kMessageDoNotDisplay = 16,
  kGetRcMessages = 17,
  kStartRcMoveWindow = 19,
  kCheckForUpdates = 20,
  kIsXPathConditionValid = 22,
  kReplacePredefinedTokens = 23,
};

// Maps each declared argument type to the variant alternative it must hold; a type outside the
// enum fails the check.
bool HasType(const BridgeValue& value, BridgeType type) {
  switch (type) {
    case BridgeType::kBool: return std::holds_alternative<bool>(value);
    case BridgeType::kInt: return std::holds_alternative<int32_t>(value);
    case BridgeType::kString: return std::holds_alternative<WStringEx>(value);
    case BridgeType::kObject: return std::holds_alternative<ScriptObject>(value);
    case BridgeType::kVoid: return std::holds_alternative<std::monostate>(value);
  }
  return false;
}

bool ArgumentsMatch(const BridgeMethod& method, const std::vector<BridgeValue>& arguments) {
  // The count must match exactly; no argument is optional.
  if (arguments.size() != method.arguments.size()) return false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (!HasType(arguments[i], method.arguments[i])) return false;
  }
  return true;
}

// Ids, sources and actions name registry keys: one key each, never a path.
bool IsKeyName(const WStringEx& name) { return !name.empty() && name.Find(L'\\') < 0; }

// A text that fits the callers' buffers of kTextCapacity characters, else empty.
WStringEx Bounded(const WStringEx& text) {
  // The length must be strictly below the capacity: with a capacity of N, a text of N-1 characters
  // passes and one of N becomes empty.
  return text.size() < kTextCapacity ? text : WStringEx();
}

// The message as an object of its own: a document whose root is a copy of it.
ScriptObject CopyOfMessage(XmlNode message) {
  if (!message) return ScriptObject();
  // The copy lives in a fresh document of its own, so the script gets the message apart from the
  // document it came from.
  auto document = std::make_shared<XmlDocument>();
  if (!document->AppendChild(document->ImportNode(message))) return ScriptObject();
  return document;
}

ScriptObject MessagesDocument(const MessageList& messages) {
  auto document = std::make_shared<XmlDocument>();
  XmlNode root = document->AppendChild(document->CreateElement(L"messages"));
  if (!root) return ScriptObject();
  for (const XmlNode& message : messages) {
    // One message that fails to import drops the whole document, not just that message.
    if (!root.AppendChild(document->ImportNode(message))) return ScriptObject();
  }
  return document;
}

WStringEx JoinIds(const MessageList& messages) {
  WStringEx ids;
  for (const XmlNode& message : messages) {
    // Ids are joined with ";", e.g. "a;b;c"; an empty list gives an empty text.
    if (!ids.empty()) ids += L";";
    ids += message.GetAttribute(kIdAttribute);
  }
  return ids;
}

const WStringEx& Text(const std::vector<BridgeValue>& arguments, size_t index) {
  // Only valid once ArgumentsMatch has checked that this argument holds a string; otherwise
  // std::get would throw.
  return std::get<WStringEx>(arguments[index]);
}

}  // namespace

std::optional<BridgeValue> CJavascriptExt::Invoke(int32_t dispatch_id,
                                                  const std::vector<BridgeValue>& arguments) {
  const BridgeMethod* method = FindScriptBridgeMethod(dispatch_id);
  // No value, unlike a neutral answer, tells the caller that no such method exists.
  if (method == nullptr) return std::nullopt;
  return Call(*method, arguments);
}

std::optional<BridgeValue> CJavascriptExt::Invoke(const WStringEx& name,
                                                  const std::vector<BridgeValue>& arguments) {
  const BridgeMethod* method = FindScriptBridgeMethod(name);
  if (method == nullptr) return std::nullopt;
  return Call(*method, arguments);
}

BridgeValue CJavascriptExt::Call(const BridgeMethod& method,
                                 const std::vector<BridgeValue>& arguments) {
  // Checking types first is what lets every case below read its arguments with std::get without a
  // type error.
  if (!ArgumentsMatch(method, arguments)) return method.neutral;
  // Its neutral answer is the text it was given.
  const bool replaces_tokens = method.dispatch_id == kReplacePredefinedTokens;
  // Without a target, token replacement still answers with the text it was given.
  if (target_ == nullptr) return replaces_tokens ? arguments[0] : method.neutral;
  try {
    switch (static_cast<DispatchId>(method.dispatch_id)) {
      case kGetNextMessageId: {
        XmlNode message = target_->GetNextMessage();
        return message ? WStringEx(message.GetAttribute(kIdAttribute)) : WStringEx();
      }
      case kGetNextMessage: return CopyOfMessage(target_->GetNextMessage());
      case kGetMessage:
        // An empty id would find the document's first message.
        if (Text(arguments, 0).empty()) return method.neutral;
        return CopyOfMessage(target_->GetMessage(Text(arguments, 0)));
      case kGetMessageIdList: return JoinIds(target_->GetListedMessages(false));
      case kOnMsgDisplayed: OnMsgDisplayed(std::get<ScriptObject>(arguments[0])); break;
      case kShowMessagePreferenceUi:
        // The host may take over the preferences UI; the target shows its own only when there is
        // no host or it declines.
        if (host_ == nullptr || !host_->OfferMessagePreferenceUI()) {
          target_->ShowCommunicationPreferences(parent_window_);
        }
        break;
      case kNotifyMessageTracking:
        // All three must be key names, or nothing is recorded.
        if (IsKeyName(Text(arguments, 0)) && IsKeyName(Text(arguments, 1)) &&
            IsKeyName(Text(arguments, 2))) {
          target_->RecordEvent(Text(arguments, 0), Text(arguments, 1), Text(arguments, 2));
        }
        break;
      case kHasMessageBeenTracked:
        return IsKeyName(Text(arguments, 0)) && IsKeyName(Text(arguments, 1)) &&
               IsKeyName(Text(arguments, 2)) &&
               target_->HasEvents(Text(arguments, 0), Text(arguments, 1), Text(arguments, 2));
      case kGetHighPriorityIconPath: return Bounded(target_->GetHighPriorityIcon());
      case kShowMessageArchive:
        if (host_ == nullptr || !host_->OfferMessageArchive()) target_->OpenArchive(parent_window_);
        break;
      case kCloseWindow: CloseWindow(Text(arguments, 0)); break;
      case kGetOptInOutStatus: return Bounded(target_->GetPolicyValue(kCommunicationOption));
      case kQualifyRelativePath: return target_->QualifyRelativePath(Text(arguments, 0));
      case kGetDownloadJobStatus:
        if (!IsKeyName(Text(arguments, 0))) return method.neutral;
        return int32_t{target_->GetDownloadJobStatus(Text(arguments, 0))};
      case kGetMessageLocalPath:
        if (!IsKeyName(Text(arguments, 0))) return method.neutral;
        return Bounded(target_->GetMessageLocalPath(Text(arguments, 0)));
      case kMessageDoNotDisplay:
        if (IsKeyName(Text(arguments, 0))) target_->SetDoNotDisplay(Text(arguments, 0));
        break;
      case kGetRcMessages: return MessagesDocument(target_->GetListedMessages(std::get<bool>(arguments[0])));
      case kStartRcMoveWindow:
        if (host_ != nullptr) host_->StartMoveWindow();
        break;
      case kCheckForUpdates: return target_->CheckForUpdates(parent_window_);
      case kIsXPathConditionValid:
        // Script's conditions are bounded: a long one could keep the window busy.
        if (Text(arguments, 0).size() > kMaxConditionLength) return method.neutral;
        return target_->EvaluateCondition(Text(arguments, 0));
      case kReplacePredefinedTokens: {
        const WStringEx replaced = target_->ReplaceTokens(Text(arguments, 0));
        // A replacement too long for the callers' buffers falls back to the original text, not to
        // the empty text Bounded would give.
        return replaced.size() < kTextCapacity ? replaced : Text(arguments, 0);
      }
      default: break;
    }
  } catch (const std::exception& failure) {
    // An exception is logged under the method's name and ends the call with the same answer as a
    // missing target.
    LogStoppedException(method.name, failure);
    return replaces_tokens ? arguments[0] : method.neutral;
  } catch (...) {
    LogStoppedException(method.name);
    return replaces_tokens ? arguments[0] : method.neutral;
  }
  // Methods with nothing to return reach here and answer the neutral value.
  return method.neutral;
}

void CJavascriptExt::OnMsgDisplayed(const ScriptObject& message) {
  if (!message) return;
  const WStringEx id = WStringEx(message->Root().GetAttribute(kIdAttribute));
  // The id must be a key name shorter than kScriptIdCapacity, or the call is ignored.
  if (!IsKeyName(id) || id.size() >= kScriptIdCapacity) return;
  // The host hears of the display only while the archive is closed; the event is recorded either
  // way.
  if (host_ != nullptr && !target_->IsArchiveOpen()) host_->OnMsgDisplayed(id);
  target_->RecordEvent(id, kDisplayedSource, kDisplayedAction);
}

void CJavascriptExt::CloseWindow(const WStringEx& text) {
  // With the archive open, the close request ends the archive and the window stays.
  if (target_->IsArchiveOpen()) {
    target_->EndArchive(kArchiveClosedByPage);
  } else if (host_ != nullptr) {
    host_->CloseWindow(text);
  }
}

}  // namespace MRTTAV
