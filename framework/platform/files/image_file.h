// A file read as an image piece by piece (see pe_image.h), never held whole.
//
// Paths as in files.h. Nothing here logs or throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/platform/files/pe_image.h"

namespace MRTTAV::platform {

class ImageFile : public ImageSource {
 public:
  ImageFile() = default;
  ~ImageFile() override;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  // Opens `path` for reading. False when it cannot be opened or is not a
  // regular file (a folder, a device, a pipe); the object is then empty.
  bool Open(const std::wstring& path);
  // The length the file had when it was opened.
  uint64_t size() const override { return size_; }
  // Reads into a buffer the object owns and reuses (as large as the largest read).
  // A file that has shrunk since it was opened gives fewer bytes.
  std::optional<ByteView> Read(uint64_t offset, uint64_t length) override;

 private:
  void Close();

  int fd_ = -1;
  uint64_t size_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace MRTTAV::platform
