/*
 * Reads a regular file in ranges: Open closes any earlier file and keeps the descriptor and the
 * length seen then, and Read fetches a range with positioned reads into one buffer the object
 * reuses, so a returned view holds only until the next Read or Close.
 */
#include "framework/platform/files/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "framework/platform/files/fd_io.h"
#include "tav/platform/files.h"

namespace MRTTAV::platform {

ImageFile::~ImageFile() { Close(); }

void ImageFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool ImageFile::Open(const std::wstring& path) {
  Close();
  const std::string native = NativePath(path);
  if (native.empty()) return false;
  fd_io::Fd fd(fd_io::OpenRetrying(native.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
  struct stat st;
  if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  fd_ = fd.Release();
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

std::optional<ByteView> ImageFile::Read(uint64_t offset, uint64_t length) {
  if (fd_ < 0) return std::nullopt;
  // At or past the end gives an empty view, not a failure; otherwise the range is clipped to the
  // opened length, e.g. size 100, offset 90, length 50 reads at most 10 bytes.
  if (offset >= size_) return ByteView();
  const size_t wanted = static_cast<size_t>(std::min(length, size_ - offset));
  if (buffer_.size() < wanted) buffer_.resize(wanted);
  size_t got = 0;
  while (got < wanted) {
    ssize_t read = pread(fd_, buffer_.data() + got, wanted - got, static_cast<off_t>(offset + got));
    if (read < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (read == 0) break;  // shrunk since it was opened
    got += static_cast<size_t>(read);
  }
  return ByteView(buffer_.data(), got);
}

}  // namespace MRTTAV::platform
