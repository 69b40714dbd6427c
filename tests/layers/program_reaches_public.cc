// A program sees every public header.
#include "tav/messaging_system.h"
#include "tav/platform/xml_document.h"
#include "tav/registry.h"
