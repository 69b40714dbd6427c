/*
 * Appends one log entry as UTF-8 to a file in the temporary folder, reopening the file for each
 * entry in append mode under one process-wide mutex.
 */
#include "framework/presentation/dlx_log.h"

#include "framework/presentation/page_names.h"
#include "framework/store/local_path.h"
#include "tav/platform/files.h"
#include "tav/platform/locations.h"
#include "tav/platform/mutex.h"

namespace MRTTAV {

void WriteDLXLog(const WStringEx& entry, bool line_feed) {
  static platform::Mutex mutex;
  WStringEx path;
  if (!JoinLocalPath(platform::TempFolder(), kDLXLogFileName, path)) return;
  std::string bytes = entry.ToUtf8();
  if (line_feed) bytes += '\n';
  // Path and bytes are built before locking, so only the file access is serialized.
  platform::MutexLock lock(mutex);
  platform::ExclusiveFile file;
  if (!file.Open(path, platform::ExclusiveFile::Mode::kAppendAlways).ok()) return;
  file.Append(bytes);
}

}  // namespace MRTTAV
