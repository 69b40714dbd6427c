#include "tav/push_message_display.h"

namespace MRTTAV {

// Out of line so that the display interface's vtable has one home, in libtav.
IPushMessageDisplay::~IPushMessageDisplay() = default;

}  // namespace MRTTAV
