// The registry functions are public, but implemented by infra, above the platform:
// the platform must not see them.
#include "tav/registry.h"
