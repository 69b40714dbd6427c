// A program sees only include/: the framework's insides are not found.
#include "framework/base/logger.h"
