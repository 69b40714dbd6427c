// A program sees every public header.
#include "tav/messaging_system.h"
#include "tav/platform/xml.h"
#include "tav/registry.h"
