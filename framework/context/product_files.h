// The product list the file tracker reads, taken from a product context: the main
// product, then every further product of its core map, each with its module folder
// and library name.
#pragma once

#include "framework/tracking/file_tracker.h"

namespace MRTTAV {

class CTAVPrivilegeCore;

// A source that reads `context` at each call (not owned; it must outlive the
// source's use). Null, or a context without a main product, gives no product.
CFileTracker::ProductListSource ProductFilesOf(CTAVPrivilegeCore* context);

}  // namespace MRTTAV
