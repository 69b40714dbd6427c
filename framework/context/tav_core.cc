/*
 * WTAVCore forwards each ITAVCore call to the main context of the map it owns. Without a main
 * context, it answers false, 0 or empty text, or does nothing. CTAVPrivilegeCore::Create asks that
 * map to build the main context and only then records the map pointer. CreateTAVPrivilegeCore
 * holds a new handle in TAVCorePtr, so a failed creation releases it, and a successful one passes
 * ownership to the caller.
 */
#include "framework/context/tav_core.h"

namespace MRTTAV {

// The map is made here, so map() never dereferences null.
WTAVCore::WTAVCore() : map_(std::make_unique<WTAVCoreMap>()) {}

WTAVCore::~WTAVCore() = default;

void WTAVCore::SetOverrideData(const WOverideData& data) {
  if (WTAVCoreBase* core = GetMainCore()) core->SetOverrideData(data);
}

void WTAVCore::SetLanguageCode(const WStringEx& code) {
  if (WTAVCoreBase* core = GetMainCore()) core->SetLanguageCode(code);
}

void WTAVCore::SetProductTitle(const WStringEx& title) {
  if (WTAVCoreBase* core = GetMainCore()) core->SetProductTitle(title);
}

void WTAVCore::SetHostUiState(const HostUiState& state) {
  if (WTAVCoreBase* core = GetMainCore()) core->SetHostUiState(state);
}

void WTAVCore::TrackFeatureUsage(const WStringEx& feature_id) {
  if (WTAVCoreBase* core = GetMainCore()) core->TrackFeatureUsage(feature_id);
}

// Without a main context the result is false, and `size` is left untouched.
bool WTAVCore::GetPolicy(const WStringEx& type, wchar_t* value, size_t& size) {
  WTAVCoreBase* core = GetMainCore();
  return core != nullptr && core->GetPolicy(type, value, size);
}

bool WTAVCore::SetPolicy(const WStringEx& type, const WStringEx& value, bool from_server) {
  WTAVCoreBase* core = GetMainCore();
  return core != nullptr && core->SetPolicy(type, value, from_server);
}

int WTAVCore::GetLaunchCount() {
  WTAVCoreBase* core = GetMainCore();
  // This gives 0 without a main context, unlike the main context itself, which answers at least 1.
  return core != nullptr ? core->GetLaunchCount() : 0;
}

void WTAVCore::SetLaunchCount(bool reset) {
  if (WTAVCoreBase* core = GetMainCore()) core->SetLaunchCount(reset);
}

void WTAVCore::SetServerDataValue(const WStringEx& name, const WStringEx& value) {
  if (WTAVCoreBase* core = GetMainCore()) core->SetServerDataValue(name, value);
}

WStringEx WTAVCore::ReplaceTokens(const WStringEx& text) {
  WTAVCoreBase* core = GetMainCore();
  return core != nullptr ? core->ReplaceTokens(text) : WStringEx();
}

bool CTAVPrivilegeCore::Create(const TAVCoreStrings& strings) {
  if (map().CreateMainCore(strings) == nullptr) return false;
  // The pointer is recorded only after success, so GetCoreMap stays null when creation fails.
  core_map_ = &map();
  return true;
}

CTAVPrivilegeCore* CreateTAVPrivilegeCore(
    const WStringEx& module_folder, const WStringEx& resource_library,
    const WStringEx& language_folder, const WStringEx& library_name, const WStringEx& product_key,
    const WStringEx& data_file_name, const WStringEx& product_id) {
  // Ownership through TAVCorePtr makes the early return below call Release.
  TAVCorePtr handle(new CTAVPrivilegeCore());
  if (!handle->Create({module_folder, resource_library, language_folder, library_name, product_key,
                       data_file_name, product_id})) {
    return nullptr;  // the handle is released on the way out
  }
  // Ownership passes to the caller, who must end the handle with Release.
  return handle.release();
}

}  // namespace MRTTAV
