/*
 * Builds and owns the product contexts of one handle. Each context lives in a unique_ptr in
 * cores_, while main_core_ and product_cores_ only point into it, so every getter hands out
 * non-owning pointers. A context is kept only after Initialize returns 1; otherwise its unique_ptr
 * destroys it on return. CreateProductCore needs a successful CreateMainCore first.
 */
#include "framework/context/tav_core_map.h"

#include <utility>

namespace MRTTAV {
namespace {

int InitializeCore(WTAVCoreBase& core, const TAVCoreStrings& strings) {
  // The texts go in Initialize's parameter order; swapping two would feed, for example, the
  // product key in as the data file name.
  return core.Initialize(strings.module_folder, strings.resource_library, strings.language_folder,
                         strings.library_name, strings.product_key, strings.data_file_name,
                         strings.product_id);
}

}  // namespace

WTAVCoreMap::WTAVCoreMap() = default;

// Further products go first: they point at the main context as their parent.
WTAVCoreMap::~WTAVCoreMap() {
  // The non-owning views are emptied first; pop_back then destroys from the last created to the
  // first, so the main context goes last.
  product_cores_.clear();
  main_core_ = nullptr;
  while (!cores_.empty()) cores_.pop_back();
}

void WTAVCoreMap::SetRegistryKeyConfiguration(const RegistryKeyConfiguration& configuration) {
  configuration_ = configuration;
}

WTAVCoreBase* WTAVCoreMap::CreateMainCore(const TAVCoreStrings& strings) {
  // A second call is refused and leaves the first main context in place.
  if (main_core_ != nullptr) return nullptr;
  auto core = std::make_unique<WTAVCoreBase>();
  // Set before Initialize, which takes the product key and data file from "BaseRegistry" and
  // "DTAPathAndFile".
  core->SetRegistryKeyConfiguration(configuration_);
  if (InitializeCore(*core, strings) != 1) return nullptr;
  main_core_ = core.get();
  cores_.push_back(std::move(core));
  return main_core_;
}

WTAVCoreBase* WTAVCoreMap::CreateProductCore(const WStringEx& name, const TAVCoreStrings& strings,
                                             const RegistryKeyConfiguration& configuration) {
  if (main_core_ == nullptr || name.empty() || product_cores_.count(name) != 0) return nullptr;
  auto core = std::make_unique<WTAVCoreBase>();
  core->SetRegistryKeyConfiguration(configuration);
  core->SetParent(main_core_);
  // The name is registered only after success, so a failed name stays free for another attempt.
  if (InitializeCore(*core, strings) != 1) return nullptr;
  WTAVCoreBase* created = core.get();
  cores_.push_back(std::move(core));
  product_cores_.emplace(name, created);
  return created;
}

WTAVCoreBase* WTAVCoreMap::GetProductCore(const WStringEx& name) const {
  const auto found = product_cores_.find(name);
  return found == product_cores_.end() ? nullptr : found->second;
}

std::vector<WTAVCoreBase*> WTAVCoreMap::GetProductCores() const {
  std::vector<WTAVCoreBase*> cores;
  cores.reserve(product_cores_.size());
  for (const auto& [name, core] : product_cores_) cores.push_back(core);
  return cores;
}

std::vector<WTAVCoreBase*> WTAVCoreMap::GetAllCores() const {
  std::vector<WTAVCoreBase*> cores;
  // The main context comes first, ahead of the name-ordered further products.
  if (main_core_ != nullptr) cores.push_back(main_core_);
  for (WTAVCoreBase* core : GetProductCores()) cores.push_back(core);
  return cores;
}

}  // namespace MRTTAV
