// The script bridge: the object a host window hands its page's script as the
// document's external object (window.external), so that the page can ask the
// framework for messages and report what it shows. The page calls a method by name
// (or by its dispatch id, once it asked for it) with arguments; the host turns
// script's values into BridgeValue, calls IScriptBridge::Invoke and turns the
// result back. The method table below is the whole surface: a host exposes exactly
// these names, whatever its window technology.
//
// Types. string: WStringEx; bool; int: a 32-bit signed integer; object: an XML
// document (ScriptObject) that the host may serialise (Document::Xml) for its
// page, and that the page hands back as it got it; void: no value
// (std::monostate). A message handed out is a document whose root element is a
// copy of the message element; "GetRCMessages" hands out a document whose root
// "messages" holds copies of the messages. Objects are copies: they stay valid,
// and unchanged, however long the host keeps them.
//
// Untrusted input. Everything a page hands in comes from page script. A call whose
// arguments do not match the method's types and count returns the method's
// neutral result and does nothing; so does every method while the bridge has no
// messaging system. Ids and names that would not be a single registry key name
// (empty, or holding "\") are refused the same way; paths answered never lead out
// of the message cache; condition expressions are bounded in length.
//
// Threads: a bridge is called on the thread of the window that hosts the page, the
// thread the host drives the messaging system from. A bridge refers to the
// messaging system that created it: the host drops its bridges before it shuts the
// messaging system down.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "tav/platform/xml_document.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

using ScriptObject = std::shared_ptr<const platform::xml::Document>;
using BridgeValue = std::variant<std::monostate, bool, int32_t, WStringEx, ScriptObject>;

enum class BridgeType { kVoid, kBool, kInt, kString, kObject };

struct BridgeMethod {
  int32_t dispatch_id;
  const wchar_t* name;
  std::vector<BridgeType> arguments;
  BridgeType result;
  // What a call answers when it cannot do its work (no messaging system, bad
  // arguments, a failure): empty string, null object, false, -1 or no value;
  // "ReplacePredefinedTokens" answers its argument unchanged instead.
  BridgeValue neutral;
};

// Dispatch ids, assigned by position from 1. 18 and 21 are reserved: no method
// has them, so that the later methods keep theirs.
inline constexpr int32_t kDispatchUnknown = -1;

// The method table, in dispatch id order.
std::span<const BridgeMethod> ScriptBridgeMethods();
// The method of a name (compared without regard to case, as script hosts look
// names up) or of a dispatch id; null when there is none.
const BridgeMethod* FindScriptBridgeMethod(const WStringEx& name);
const BridgeMethod* FindScriptBridgeMethod(int32_t dispatch_id);
// The dispatch id of a name; kDispatchUnknown when there is none.
int32_t GetScriptDispatchId(const WStringEx& name);

// What the host window does for the bridge. Each "offer" answers true when the
// host did it itself; false lets the messaging system do it.
class IScriptBridgeHost {
 public:
  // The page displayed the message `message_id`; told before the view is
  // tracked, and only while the archive window is not open.
  virtual void OnMsgDisplayed(const WStringEx& message_id) = 0;
  virtual bool OfferMessagePreferenceUI() = 0;
  virtual bool OfferMessageArchive() = 0;
  // The page asks to close the host's window (the archive, when it is open, is
  // closed by the messaging system without asking the host).
  virtual void CloseWindow(const WStringEx& text) = 0;
  // The page asks its window to start moving with the pointer.
  virtual void StartMoveWindow() = 0;

 protected:
  virtual ~IScriptBridgeHost();
};

class IScriptBridge {
 public:
  virtual ~IScriptBridge();
  // Calls a method of the table by dispatch id or name. Nothing (std::nullopt)
  // when the table has no such method; otherwise the method's result (no value
  // for a void method), which is its neutral result when it could not act.
  virtual std::optional<BridgeValue> Invoke(int32_t dispatch_id,
                                            const std::vector<BridgeValue>& arguments) = 0;
  virtual std::optional<BridgeValue> Invoke(const WStringEx& name,
                                            const std::vector<BridgeValue>& arguments) = 0;
};

}  // namespace MRTTAV
