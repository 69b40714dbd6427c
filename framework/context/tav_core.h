// The product context handle and its creation.
//
// WTAVCore implements ITAVCore by forwarding to the main context of the core map
// it owns (there is no UI resource service in this build). CTAVPrivilegeCore is
// the handle the message-data object creates with CreateTAVPrivilegeCore and ends
// with Release; framework code reaches the context as handle -> map -> main core.
//
// Not thread-safe beyond what WTAVCoreBase allows.
#pragma once

#include <memory>

#include "framework/context/tav_core_map.h"
#include "tav/tav_core.h"

namespace MRTTAV {

class WTAVCore : public ITAVCore {
 public:
  WTAVCore();
  WTAVCore(const WTAVCore&) = delete;
  WTAVCore& operator=(const WTAVCore&) = delete;

  void SetOverrideData(const WOverideData& data) override;
  void SetLanguageCode(const WStringEx& code) override;
  void SetProductTitle(const WStringEx& title) override;
  void TrackFeatureUsage(const WStringEx& feature_id) override;
  bool GetPolicy(const WStringEx& type, wchar_t* value, size_t& size) override;
  bool SetPolicy(const WStringEx& type, const WStringEx& value, bool from_server) override;
  int GetLaunchCount() override;
  void SetLaunchCount(bool reset) override;
  void SetServerDataValue(const WStringEx& name, const WStringEx& value) override;
  WStringEx ReplaceTokens(const WStringEx& text) override;
  void SetHostUiState(const HostUiState& state) override;

  // The map's main context, or nullptr before a successful creation.
  WTAVCoreBase* GetMainCore() const { return map_->GetMainCore(); }

  // Destroys the handle with every context of its map; it must not be used
  // afterwards.
  void Release() { delete this; }

 protected:
  ~WTAVCore() override;
  // The map this handle owns; never null.
  WTAVCoreMap& map() const { return *map_; }

 private:
  std::unique_ptr<WTAVCoreMap> map_;
};

class CTAVPrivilegeCore : public WTAVCore {
 public:
  CTAVPrivilegeCore() = default;

  // Lets the map create and initialize the main context from `strings`. True on
  // success; the handle then keeps a pointer to its map.
  bool Create(const TAVCoreStrings& strings);

  // The core map, or nullptr until Create succeeded. Further products are added
  // with GetCoreMap()->CreateProductCore(name, strings).
  WTAVCoreMap* GetCoreMap() const { return core_map_; }

 protected:
  ~CTAVPrivilegeCore() override = default;

 private:
  WTAVCoreMap* core_map_ = nullptr;  // the map WTAVCore owns, once created
};

// Creates a handle and its main context from the seven texts, in this order:
// module folder, resource library name, language folder, library name, product key
// (registry key), data file name, product id. Returns the handle, which the caller
// ends with Release, or nullptr when the context does not initialize (the handle
// is then released already).
CTAVPrivilegeCore* CreateTAVPrivilegeCore(
    const WStringEx& module_folder, const WStringEx& resource_library,
    const WStringEx& language_folder, const WStringEx& library_name, const WStringEx& product_key,
    const WStringEx& data_file_name, const WStringEx& product_id);

// Calls Release on the handle it is given.
struct TAVCoreReleaser {
  void operator()(WTAVCore* core) const {
    if (core != nullptr) core->Release();
  }
};
// Sole ownership of a handle; releasing the pointer calls Release.
using TAVCorePtr = std::unique_ptr<CTAVPrivilegeCore, TAVCoreReleaser>;

}  // namespace MRTTAV
