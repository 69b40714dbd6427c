// Inboxer.ini: the product settings that sit beside the executable.
//
// Plain 8-bit text in the locale's encoding, read line by line (LF or CR LF line
// ends). A line is a setting when it holds "=" after its first character: the key is
// the text before the first "=", lower-cased; the value is everything after it,
// blanks included. Other lines (empty, no "=", or "=" first) are skipped silently.
// A key that is not one of the six, or a value of 260 characters or more, is
// ignored with the line
//   "Warning: Ignoring unexpected key in QELD.ini file - " + the lower-cased key.
// A key given twice keeps its last value.
#pragma once

#include "app/console_text.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

struct InboxerIniSettings {
  WStringEx dllname;      // library name
  WStringEx registrykey;  // the product's registry key
  WStringEx dtafilename;  // the product's data file
  WStringEx productid;    // product id
  WStringEx langdir;      // language folder; the caller presets the executable's folder
  WStringEx nlrdllname;   // resource library name
};

// Applies one line (without its line end) to `settings`, printing the warning when
// the line is ignored.
void ApplyIniLine(std::wstring_view line, InboxerIniSettings& settings, ConsoleText& console);

// Reads "Inboxer.ini" in `folder` over `settings` (keys the file does not name keep
// what they hold). False, with `settings` untouched, when the file cannot be opened
// or read, is no regular file (a FIFO, a device, also behind a symbolic link) or is
// larger than kMaxIniFileBytes; the caller reports that, with `why` (when given):
// the file's path and the system's reason.
bool ReadInboxerIni(const WStringEx& folder, InboxerIniSettings& settings, ConsoleText& console,
                    WStringEx* why = nullptr);

}  // namespace MRTTAV
