// A store file may use the rooms below the store.
#include "framework/tokens/token_table.h"
#include "tav/registry.h"
