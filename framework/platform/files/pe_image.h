// Reading PE images (Windows executables and libraries) from their bytes: the
// version resource and the image checksum. Nothing here trusts the bytes: every
// offset and length is checked against the bytes actually given, so a truncated
// or hostile file gives "nothing", never a read outside them.
//
// An image is either all in memory (a ByteView) or an ImageSource that hands out
// the parts asked for, so that a large file is never held whole: the version
// needs the headers, the resource section and the version block; the checksum
// reads the image piece by piece. Both turn any other file away after its first
// 64 bytes. The two forms give the same results for the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace MRTTAV::platform {

using ByteView = std::span<const uint8_t>;

// Random access to an image's bytes.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  // The image's length in bytes.
  virtual uint64_t size() const = 0;
  // The bytes from `offset` on, `length` of them or fewer where the image ends
  // (none from its end on). The view stays valid until the next Read. Nothing
  // when the bytes cannot be read.
  virtual std::optional<ByteView> Read(uint64_t offset, uint64_t length) = 0;
};

// True when the bytes start with the headers of a PE image: "MZ", a "PE\0\0"
// signature where the DOS header points, and a PE32 or PE32+ optional header that
// reaches the checksum field.
bool IsPeImage(ByteView image);

// The checksum the image help library's CheckSumMappedFile computes, which is
// what belongs in the header's checksum field: the 16-bit sum with end-around
// carry of all little-endian 16-bit words (an odd last byte padded with zero),
// less the header's own checksum field, plus the length of the file. Nothing when
// the bytes are not a PE image.
std::optional<uint32_t> ComputePeChecksum(ByteView image);
// The same, reading the image in pieces; nothing as well when it cannot be read
// whole or is shorter than it said.
std::optional<uint32_t> ComputePeChecksum(ImageSource& image);
// The checksum field as stored in the header; nothing when not a PE image.
std::optional<uint32_t> StoredPeChecksum(ByteView image);

// The version resource (resource type RT_VERSION; name 1 when present, else the
// first; its first language): the VS_VERSIONINFO block, as a view into `image`.
// Nothing when the image has none or is not a PE image.
std::optional<ByteView> FindVersionResource(ByteView image);
// The same from a source; the view is the source's, valid until its next Read.
std::optional<ByteView> FindVersionResource(ImageSource& image);

// One value of a version block.
struct VersionValue {
  ByteView data;               // its bytes, never beyond the block that holds them
  uint16_t reported_length = 0;  // as the block states it: characters for text, bytes otherwise
  bool is_text = false;
};

// Looks a value up in a VS_VERSIONINFO block as VerQueryValue does: `sub_block` is
// a backslash path such as "\VarFileInfo\Translation" or
// "\StringFileInfo\040904b0\FileVersion" ("\" alone is the root's own value);
// names compare case-insensitively. Only the Unicode (32-bit) layout is read.
std::optional<VersionValue> QueryVersionValue(ByteView version_info, std::wstring_view sub_block);

// The text of a value read as UTF-16LE, up to its first NUL.
std::wstring VersionValueText(const VersionValue& value);

}  // namespace MRTTAV::platform
