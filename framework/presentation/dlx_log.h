// The download service's own text log, "DLXLog.txt" in the temporary folder:
// created when missing, never truncated, each entry appended unchanged (as UTF-8),
// optionally followed by a line feed. Entries of concurrent writers never mix.
#pragma once

#include "tav/wstring_ex.h"

namespace MRTTAV {

void WriteDLXLog(const WStringEx& entry, bool line_feed = true);

}  // namespace MRTTAV
