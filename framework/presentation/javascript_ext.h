// CJavascriptExt: the script bridge (tav/script_bridge.h) of one page. Each
// method of the table checks its arguments, asks the messaging system (a
// ScriptBridgeTarget, null while the window has none) and answers its typed
// result; the host window's side (IScriptBridgeHost, may be null) is offered what
// is the window's to do.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "framework/presentation/script_bridge_target.h"
#include "tav/script_bridge.h"

namespace MRTTAV {

// Script-given texts and their bounds.
inline constexpr size_t kScriptIdCapacity = 500;  // OnMsgDisplayed reads at most 499
inline constexpr size_t kMaxConditionLength = 1024;
// The tracking of a displayed message.
inline constexpr wchar_t kDisplayedSource[] = L"Center";
inline constexpr wchar_t kDisplayedAction[] = L"View";
// The end code of the archive window that a page closes.
inline constexpr int kArchiveClosedByPage = 8;

class CJavascriptExt : public IScriptBridge {
 public:
  CJavascriptExt(ScriptBridgeTarget* target, IScriptBridgeHost* host, uintptr_t parent_window)
      : target_(target), host_(host), parent_window_(parent_window) {}

  // The window's messaging system, set once it has one.
  void SetTarget(ScriptBridgeTarget* target) { target_ = target; }

  std::optional<BridgeValue> Invoke(int32_t dispatch_id,
                                    const std::vector<BridgeValue>& arguments) override;
  std::optional<BridgeValue> Invoke(const WStringEx& name,
                                    const std::vector<BridgeValue>& arguments) override;

 private:
  // The method's result; its neutral result when it cannot act.
  BridgeValue Call(const BridgeMethod& method, const std::vector<BridgeValue>& arguments);
  void OnMsgDisplayed(const ScriptObject& message);
  void CloseWindow(const WStringEx& text);

  ScriptBridgeTarget* target_;
  IScriptBridgeHost* host_;
  uintptr_t parent_window_;
};

}  // namespace MRTTAV
