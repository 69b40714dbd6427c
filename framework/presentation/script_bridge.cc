/*
 * Holds the fixed table of methods the script bridge exposes to page script and looks entries up
 * by script name or by dispatch id. Each entry pairs a dispatch id and script name with its
 * parameter types, its result type and the neutral result given when no real answer is available.
 * The table is built once, on first use. Every lookup returns a pointer into it that stays valid
 * for the life of the program.
 */
#include "tav/script_bridge.h"

#include <array>

namespace MRTTAV {
namespace {

using T = BridgeType;

// The ids are not contiguous (18 and 21 are absent), so both lookups scan the table in order
// instead of indexing it.
const std::array<BridgeMethod, 21>& Table() {
  static const std::array<BridgeMethod, 21> kMethods = {{
      {1, L"GetNextMessageID", {}, T::kString, WStringEx()},
      {2, L"GetNextMessage", {}, T::kObject, ScriptObject()},
      {3, L"GetMessage", {T::kString}, T::kObject, ScriptObject()},
      {4, L"GetMessageIDList", {}, T::kString, WStringEx()},
      {5, L"OnMsgDisplayed", {T::kObject}, T::kVoid, std::monostate()},
      {6, L"ShowMessagePreferenceUI", {}, T::kVoid, std::monostate()},
      {7, L"NotifyMessageTracking", {T::kString, T::kString, T::kString}, T::kVoid,
       std::monostate()},
      {8, L"HasMessageBeenTracked", {T::kString, T::kString, T::kString}, T::kBool, false},
      {9, L"GetHighPriorityIconPath", {}, T::kString, WStringEx()},
      {10, L"ShowMessageArchive", {}, T::kVoid, std::monostate()},
      {11, L"CloseWindow", {T::kString}, T::kVoid, std::monostate()},
      {12, L"GetOptInOutStatus", {}, T::kString, WStringEx()},
      {13, L"QualifyRelativePath", {T::kString}, T::kString, WStringEx()},
      {14, L"GetDownloadJobStatus", {T::kString}, T::kInt, int32_t{-1}},
      {15, L"GetMessageLocalPath", {T::kString}, T::kString, WStringEx()},
      {16, L"MessageDoNotDisplay", {T::kString}, T::kVoid, std::monostate()},
      {17, L"GetRCMessages", {T::kBool}, T::kObject, ScriptObject()},
      {19, L"StartRCMoveWindow", {}, T::kVoid, std::monostate()},
      {20, L"CheckForUpdates", {}, T::kBool, false},
      {22, L"IsXPathConditionValid", {T::kString}, T::kBool, false},
      // Its neutral result is the text it was given; the bridge answers that itself.
      {23, L"ReplacePredefinedTokens", {T::kString}, T::kString, WStringEx()},
  }};
  return kMethods;
}

}  // namespace

std::span<const BridgeMethod> ScriptBridgeMethods() { return Table(); }

// Compares without regard to case, so "getmessage" finds the GetMessage entry; the first match in
// table order wins, and null means the name is not exposed.
const BridgeMethod* FindScriptBridgeMethod(const WStringEx& name) {
  for (const BridgeMethod& method : Table()) {
    if (name.EqualsNoCase(method.name)) return &method;
  }
  return nullptr;
}

const BridgeMethod* FindScriptBridgeMethod(int32_t dispatch_id) {
  for (const BridgeMethod& method : Table()) {
    if (method.dispatch_id == dispatch_id) return &method;
  }
  return nullptr;
}

// An unknown name maps to kDispatchUnknown instead of null.
int32_t GetScriptDispatchId(const WStringEx& name) {
  const BridgeMethod* method = FindScriptBridgeMethod(name);
  return method != nullptr ? method->dispatch_id : kDispatchUnknown;
}

// Out of line so that the interfaces' vtables have one home, in libtav.
IScriptBridge::~IScriptBridge() = default;
IScriptBridgeHost::~IScriptBridgeHost() = default;

}  // namespace MRTTAV
