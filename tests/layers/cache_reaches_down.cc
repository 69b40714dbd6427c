// A cache file may use the rooms below the cache.
#include "framework/tokens/token_table.h"
#include "tav/registry.h"
