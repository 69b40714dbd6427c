/*
 * Builds a callable that lists the products of a context for the file tracker. It reads the main
 * product first, then every product core in the core map, and takes each product's module folder
 * and library name.
 */
#include "framework/context/product_files.h"

#include "framework/context/tav_core.h"

namespace MRTTAV {

CFileTracker::ProductListSource ProductFilesOf(CTAVPrivilegeCore* context) {
  // The context pointer is captured by value and read again at each call, so products added after
  // this point still appear.
  return [context] {
    std::vector<TrackedProduct> products;
    WTAVCoreBase* main = context != nullptr ? context->GetMainCore() : nullptr;
    if (main == nullptr) return products;
    products.push_back({main->GetModuleFolder(), main->GetLibraryName()});
    if (WTAVCoreMap* map = context->GetCoreMap()) {
      for (WTAVCoreBase* product : map->GetProductCores()) {
        products.push_back({product->GetModuleFolder(), product->GetLibraryName()});
      }
    }
    return products;
  };
}

}  // namespace MRTTAV
