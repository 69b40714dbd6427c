// The registry functions are public, but implemented by base, above the platform:
// the platform must not see them.
#include "tav/registry.h"
