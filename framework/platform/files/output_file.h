// Writing a file piece by piece while its content arrives from the network.
//
// Paths as in files.h (framework text, "/" separators). Nothing here logs or
// throws; failures are false.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tav/platform/status.h"

namespace MRTTAV::platform {

class WritableFile;

// A file written from its start: created when missing (0666 less the umask),
// emptied when present (its permissions stay). Write only. A symbolic link at the
// path is not followed. Closed on destruction; what was written stays.
class OutputFile {
 public:
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Create(const std::wstring& path);
  bool is_open() const { return file_ != nullptr; }
  bool Append(std::string_view bytes);
  void Close();
  // Why the last Create or Append failed ("write /tmp/srvAb.tmp: No space left on
  // device"); ok when neither has failed.
  const Status& error() const { return error_; }

 private:
  std::unique_ptr<WritableFile> file_;
  Status error_;
};

// The new content of a file, written to a fresh temporary file beside it and
// renamed over it on Commit (not flushed to disk first: a download can be
// fetched again): readers see the old file or the whole new one, never a part,
// and a failed transfer leaves the old file as it was. The new file gets the
// usual permissions (0666 less the umask), whatever the old one had, so a
// read-only file is replaced by a writable one. Without Commit (failure or
// destruction) the temporary file is removed.
class FileReplacement {
 public:
  FileReplacement();
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // False when the folder of `path` cannot take a new file.
  bool Begin(const std::wstring& path);
  bool Append(std::string_view bytes);
  // False when the content could not be written out or the rename failed; the
  // old file is then untouched. A `modified` time of 0 or more (seconds since
  // 1970, UTC) becomes the new file's modification time.
  bool Commit(int64_t modified = -1);
  void Abandon();

 private:
  std::unique_ptr<WritableFile> temporary_;
  std::string target_;  // native
};

}  // namespace MRTTAV::platform
