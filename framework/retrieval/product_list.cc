/*
 * Collects a pointer to each product context's token replacer, with the main product's first, for
 * building one request.
 */
#include "framework/retrieval/product_list.h"

#include "framework/context/tav_core.h"

namespace MRTTAV {

ProductList CollectProductList(CTAVPrivilegeCore* context) {
  ProductList products;
  if (context == nullptr || context->GetMainCore() == nullptr) return products;
  products.push_back(&context->GetMainCore()->GetTokenReplacer());
  // Without a core map the list holds only the main product's replacer.
  if (WTAVCoreMap* map = context->GetCoreMap()) {
    for (WTAVCoreBase* product : map->GetProductCores()) {
      products.push_back(&product->GetTokenReplacer());
    }
  }
  return products;
}

}  // namespace MRTTAV
