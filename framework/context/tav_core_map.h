// WTAVCoreMap: the product contexts of one handle. It owns every context it
// created: the main product's, and those of further products of the same
// installation, registered by name; each further context records the main one as
// its parent (token IsProduct "0"). Every WTAVCore creates its own map; maps are
// not shared.
//
// Not thread-safe: contexts are created by the thread that owns the handle,
// before background retrievals start.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "framework/context/tav_core_base.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// The seven texts a product context is created from, in creation order; any may
// be empty.
struct TAVCoreStrings {
  WStringEx module_folder;
  WStringEx resource_library;
  WStringEx language_folder;
  WStringEx library_name;
  WStringEx product_key;
  WStringEx data_file_name;
  WStringEx product_id;
};

class WTAVCoreMap {
 public:
  WTAVCoreMap();
  ~WTAVCoreMap();
  WTAVCoreMap(const WTAVCoreMap&) = delete;
  WTAVCoreMap& operator=(const WTAVCoreMap&) = delete;

  // The registry-key configuration applied to the main context it creates (the
  // host product's; nothing supplies one in this build).
  void SetRegistryKeyConfiguration(const RegistryKeyConfiguration& configuration);

  // Creates the main context, applies the configuration and initializes it with
  // `strings`. Returns it (owned by the map), or nullptr when a main context
  // exists already or it does not initialize (it is then destroyed).
  WTAVCoreBase* CreateMainCore(const TAVCoreStrings& strings);

  // Creates the context of a further product named `name` with its own texts and
  // configuration, the main context as its parent, and registers it under the
  // name. Returns it (owned by the map), or nullptr when there is no main context,
  // the name is empty or taken, or the context does not initialize (it is then
  // destroyed and nothing is registered).
  WTAVCoreBase* CreateProductCore(const WStringEx& name, const TAVCoreStrings& strings,
                                  const RegistryKeyConfiguration& configuration = {});

  // The main context, or nullptr before a successful CreateMainCore.
  WTAVCoreBase* GetMainCore() const { return main_core_; }
  // The further product registered under `name` (exact), or nullptr.
  WTAVCoreBase* GetProductCore(const WStringEx& name) const;
  // The further products in name order (the map's order).
  std::vector<WTAVCoreBase*> GetProductCores() const;
  // Every context: the main one first, then the further products in name order.
  // The request's product list and the cache switches walk this.
  std::vector<WTAVCoreBase*> GetAllCores() const;

 private:
  std::vector<std::unique_ptr<WTAVCoreBase>> cores_;  // every context created, owned
  WTAVCoreBase* main_core_ = nullptr;
  std::map<WStringEx, WTAVCoreBase*> product_cores_;  // further products by name
  RegistryKeyConfiguration configuration_;
};

}  // namespace MRTTAV
