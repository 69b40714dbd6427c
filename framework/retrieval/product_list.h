// The product list of a request: the token replacers of every product context of
// one handle, the main product's first, then every further product's in the core
// map's order. The request document describes one product per entry.
//
// The replacers belong to their contexts; a list is valid while the handle that
// gave it lives. The engine rebuilds its list under its request lock before
// each request (framework/retrieval/msg_util.h).
#pragma once

#include <vector>

#include "framework/tokens/token_replacer.h"

namespace MRTTAV {

class CTAVPrivilegeCore;

using ProductList = std::vector<WTokenReplacer*>;

// The list for `context`; empty without a context or before its main context
// exists.
ProductList CollectProductList(CTAVPrivilegeCore* context);

}  // namespace MRTTAV
