/*
 * Reads a PE file's FileVersion text and its checksum through the platform image helpers.
 * ReadFileVersion finds the version resource, takes the first language and code page pair from the
 * translation table and queries the matching StringFileInfo entry; both GetFileVersionString
 * overloads share it and treat a stated length of zero as no text.
 */
#include "framework/base/file_version.h"

#include <algorithm>
#include <optional>

#include "framework/platform/files/image_file.h"
#include "framework/platform/files/pe_image.h"

namespace MRTTAV {
namespace {

constexpr wchar_t kTranslationQuery[] = L"\\VarFileInfo\\Translation";
constexpr wchar_t kFileVersionQuery[] = L"\\StringFileInfo\\%04x%04x\\FileVersion";

// The text paired with the length the resource states, which the buffer overload reports back in
// place of the stored text's size.
struct FoundVersion {
  WStringEx text;
  uint16_t reported_length = 0;
};

std::optional<FoundVersion> ReadFileVersion(const WStringEx& path) {
  platform::ImageFile image;
  if (!image.Open(path)) return std::nullopt;
  // A view into `image`'s buffer, which nothing reads into again below.
  std::optional<platform::ByteView> resource = platform::FindVersionResource(image);
  if (!resource) return std::nullopt;
  // The first language and code page pair of the translation table.
  std::optional<platform::VersionValue> translation =
      platform::QueryVersionValue(*resource, kTranslationQuery);
  if (!translation || translation->data.size() < 4) return std::nullopt;
  const auto& pair = translation->data;
  // Each half is a little-endian 16-bit value: bytes 09 04 B0 04 give language 0x0409 and code
  // page 0x04B0, so the query becomes \StringFileInfo\040904b0\FileVersion.
  const unsigned language = pair[0] | (pair[1] << 8);
  const unsigned code_page = pair[2] | (pair[3] << 8);
  std::optional<platform::VersionValue> version = platform::QueryVersionValue(
      *resource, WStringEx::Format(kFileVersionQuery, language, code_page));
  if (!version) return std::nullopt;
  return FoundVersion{platform::VersionValueText(*version), version->reported_length};
}

}  // namespace

bool GetFileVersionString(const WStringEx& path, wchar_t* buffer, size_t& capacity) {
  std::optional<FoundVersion> found = ReadFileVersion(path);
  if (!found) return false;
  const size_t length = found->reported_length;
  // Strictly less than capacity, so the copied text plus its terminator always fits in the buffer.
  const bool fits = length > 0 && length < capacity && buffer != nullptr;
  if (fits) {
    // The stated length may count the terminator, or exceed what is stored.
    const size_t copied = std::min(length, found->text.size());
    found->text.copy(buffer, copied);
    buffer[copied] = L'\0';
  }
  // Set even when the text did not fit, so the caller learns how large a buffer to offer on a
  // second call.
  capacity = length;
  return fits;
}

WStringEx GetFileVersionString(const WStringEx& path) {
  std::optional<FoundVersion> found = ReadFileVersion(path);
  return found && found->reported_length > 0 ? found->text : WStringEx();
}

bool GetFileChecksum(const WStringEx& path, uint32_t& checksum) {
  platform::ImageFile image;
  if (!image.Open(path)) return false;
  std::optional<uint32_t> sum = platform::ComputePeChecksum(image);
  if (!sum) return false;
  checksum = *sum;
  return true;
}

}  // namespace MRTTAV
