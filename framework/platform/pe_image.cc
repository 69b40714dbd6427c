#include "framework/platform/pe_image.h"

#include <algorithm>

#include "framework/platform/text.h"

namespace MRTTAV::platform {
namespace {

constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kNewHeaderOffsetField = 0x3c;
constexpr uint32_t kCoffHeaderSize = 20;
constexpr uint32_t kChecksumField = 64;  // within the optional header, PE32 and PE32+
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kResourceTypeVersion = 16;  // RT_VERSION
constexpr uint32_t kVersionInfoName = 1;       // VS_VERSION_INFO
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr uint32_t kNameIsStringFlag = 0x80000000u;
constexpr uint16_t kTextValue = 1;

// Bounds-checked little-endian reads: false instead of reading past the end.
bool Read16(ByteView bytes, uint64_t offset, uint16_t* out) {
  if (offset > bytes.size() || bytes.size() - offset < 2) return false;
  *out = static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
  return true;
}

bool Read32(ByteView bytes, uint64_t offset, uint32_t* out) {
  uint16_t low;
  uint16_t high;
  if (!Read16(bytes, offset, &low) || !Read16(bytes, offset + 2, &high)) return false;
  *out = low | (static_cast<uint32_t>(high) << 16);
  return true;
}

// Where the headers that matter lie.
struct PeHeaders {
  uint32_t optional_header = 0;
  uint16_t optional_header_size = 0;
  uint16_t magic = 0;
  uint16_t section_count = 0;
};

bool ReadHeaders(ByteView image, PeHeaders* headers) {
  uint32_t pe_offset;
  uint32_t signature;
  if (image.size() < kDosHeaderSize || image[0] != 'M' || image[1] != 'Z' ||
      !Read32(image, kNewHeaderOffsetField, &pe_offset) || !Read32(image, pe_offset, &signature) ||
      signature != 0x00004550u) {
    return false;
  }
  const uint64_t coff = uint64_t{pe_offset} + 4;
  const uint64_t optional = coff + kCoffHeaderSize;
  uint32_t checksum;
  if (!Read16(image, coff + 2, &headers->section_count) ||
      !Read16(image, coff + 16, &headers->optional_header_size) ||
      !Read16(image, optional, &headers->magic) ||
      (headers->magic != kPe32Magic && headers->magic != kPe32PlusMagic) ||
      !Read32(image, optional + kChecksumField, &checksum)) {
    return false;
  }
  headers->optional_header = static_cast<uint32_t>(optional);
  return true;
}

// 16-bit words summed with the carry folded back in after every word.
uint32_t FoldedWordSum(ByteView image) {
  uint32_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    uint32_t word = image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xffff) + (sum >> 16);
  }
  return (sum + (sum >> 16)) & 0xffff;
}

// Takes one 16-bit word out of a folded sum, borrowing as the image help library does.
uint32_t SubtractWord(uint32_t sum, uint16_t word) {
  if ((sum & 0xffff) >= word) return sum - word;
  return (((sum & 0xffff) - word) & 0xffff) - 1;
}

// The bytes at a relative virtual address inside one section's raw data: `size`
// of them, or with `size` 0 all up to the end of that data. Nothing when they are
// not all in the file.
std::optional<ByteView> BytesAtRva(ByteView image, const PeHeaders& headers, uint32_t rva,
                                   uint32_t size) {
  const uint64_t table = uint64_t{headers.optional_header} + headers.optional_header_size;
  for (uint32_t i = 0; i < headers.section_count; ++i) {
    const uint64_t entry = table + uint64_t{i} * kSectionHeaderSize;
    uint32_t virtual_address;
    uint32_t raw_size;
    uint32_t raw_offset;
    if (!Read32(image, entry + 12, &virtual_address) || !Read32(image, entry + 16, &raw_size) ||
        !Read32(image, entry + 20, &raw_offset)) {
      return std::nullopt;
    }
    if (rva < virtual_address || rva - virtual_address >= raw_size) continue;
    // A section cut short by the end of the file still serves what is there.
    const uint64_t start = uint64_t{raw_offset} + (rva - virtual_address);
    const uint64_t end = std::min<uint64_t>(uint64_t{raw_offset} + raw_size, image.size());
    if (start >= end || start + size > end) return std::nullopt;
    return image.subspan(start, end - start).first(size == 0 ? end - start : size);
  }
  return std::nullopt;
}

// The resource directory's bytes (from its start to the end of its section).
std::optional<ByteView> ResourceSection(ByteView image, const PeHeaders& headers) {
  const bool plus = headers.magic == kPe32PlusMagic;
  const uint64_t count_field = uint64_t{headers.optional_header} + (plus ? 108 : 92);
  const uint64_t directory = count_field + 4 + kResourceDirectoryIndex * 8;
  uint32_t count;
  uint32_t rva;
  if (directory + 8 > uint64_t{headers.optional_header} + headers.optional_header_size ||
      !Read32(image, count_field, &count) || count <= kResourceDirectoryIndex ||
      !Read32(image, directory, &rva) || rva == 0) {
    return std::nullopt;
  }
  return BytesAtRva(image, headers, rva, 0);
}

// The OffsetToData of the chosen entry of the resource directory at `offset`:
// the entry with id `wanted`, or (with `any`) that one when present, else the first.
std::optional<uint32_t> PickEntry(ByteView resources, uint32_t offset, uint32_t wanted, bool any) {
  uint16_t named;
  uint16_t ids;
  if (!Read16(resources, uint64_t{offset} + 12, &named) ||
      !Read16(resources, uint64_t{offset} + 14, &ids)) {
    return std::nullopt;
  }
  std::optional<uint32_t> first;
  for (uint32_t i = 0; i < uint32_t{named} + ids; ++i) {
    uint32_t name;
    uint32_t data;
    const uint64_t entry = uint64_t{offset} + 16 + uint64_t{i} * 8;
    if (!Read32(resources, entry, &name) || !Read32(resources, entry + 4, &data)) break;
    if (!first) first = data;
    if ((name & kNameIsStringFlag) == 0 && name == wanted) return data;
  }
  return any ? first : std::nullopt;
}

}  // namespace

bool IsPeImage(ByteView image) {
  PeHeaders headers;
  return ReadHeaders(image, &headers);
}

std::optional<uint32_t> StoredPeChecksum(ByteView image) {
  PeHeaders headers;
  uint32_t checksum;
  if (!ReadHeaders(image, &headers) ||
      !Read32(image, uint64_t{headers.optional_header} + kChecksumField, &checksum)) {
    return std::nullopt;
  }
  return checksum;
}

std::optional<uint32_t> ComputePeChecksum(ByteView image) {
  std::optional<uint32_t> stored = StoredPeChecksum(image);
  if (!stored) return std::nullopt;
  uint32_t sum = FoldedWordSum(image);
  sum = SubtractWord(sum, static_cast<uint16_t>(*stored & 0xffff));
  sum = SubtractWord(sum, static_cast<uint16_t>(*stored >> 16));
  return sum + static_cast<uint32_t>(image.size());
}

std::optional<ByteView> FindVersionResource(ByteView image) {
  PeHeaders headers;
  if (!ReadHeaders(image, &headers)) return std::nullopt;
  std::optional<ByteView> resources = ResourceSection(image, headers);
  if (!resources) return std::nullopt;
  // Three levels: type, name, language; the first two must lead to directories.
  std::optional<uint32_t> names = PickEntry(*resources, 0, kResourceTypeVersion, false);
  if (!names || (*names & kSubdirectoryFlag) == 0) return std::nullopt;
  std::optional<uint32_t> languages =
      PickEntry(*resources, *names & ~kSubdirectoryFlag, kVersionInfoName, true);
  if (!languages || (*languages & kSubdirectoryFlag) == 0) return std::nullopt;
  std::optional<uint32_t> data = PickEntry(*resources, *languages & ~kSubdirectoryFlag, 0, true);
  uint32_t rva;
  uint32_t size;
  if (!data || (*data & kSubdirectoryFlag) != 0 || !Read32(*resources, *data, &rva) ||
      !Read32(*resources, uint64_t{*data} + 4, &size) || size == 0) {
    return std::nullopt;
  }
  return BytesAtRva(image, headers, rva, size);
}

namespace {

// One block of a version resource: a length, a value length, a type, a key, the
// value and the children, each aligned to 4 bytes from the start of the resource.
struct VersionBlock {
  uint64_t end = 0;          // one past the block
  std::wstring key;
  uint64_t value = 0;        // offset of the value
  uint64_t value_size = 0;   // its bytes inside the block
  uint16_t value_length = 0;
  bool is_text = false;
  uint64_t children = 0;     // offset of the first child
};

uint64_t Align4(uint64_t offset) { return (offset + 3) & ~uint64_t{3}; }

bool ReadBlock(ByteView info, uint64_t offset, uint64_t limit, VersionBlock* block) {
  uint16_t length;
  uint16_t type;
  if (!Read16(info, offset, &length) || !Read16(info, offset + 2, &block->value_length) ||
      !Read16(info, offset + 4, &type) || length < 6 || offset + length > limit) {
    return false;
  }
  block->end = offset + length;
  block->is_text = type == kTextValue;
  block->key.clear();
  uint64_t at = offset + 6;
  for (uint16_t c; at + 2 <= block->end && Read16(info, at, &c) && c != 0; at += 2) {
    block->key += static_cast<wchar_t>(c);
  }
  block->value = std::min(Align4(at + 2), block->end);
  const uint64_t value_bytes = uint64_t{block->value_length} * (block->is_text ? 2 : 1);
  block->value_size = std::min(value_bytes, block->end - block->value);
  block->children = std::min(Align4(block->value + value_bytes), block->end);
  return true;
}

bool SameKey(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerChar(a[i]) != ToLowerChar(b[i])) return false;
  }
  return true;
}

bool FindChild(ByteView info, const VersionBlock& parent, std::wstring_view key,
               VersionBlock* child) {
  for (uint64_t at = parent.children; at < parent.end; at = Align4(child->end)) {
    if (!ReadBlock(info, at, parent.end, child)) return false;
    if (SameKey(child->key, key)) return true;
  }
  return false;
}

}  // namespace

std::optional<VersionValue> QueryVersionValue(ByteView info, std::wstring_view sub_block) {
  VersionBlock block;
  if (!ReadBlock(info, 0, info.size(), &block)) return std::nullopt;
  size_t start = 0;
  while (start < sub_block.size()) {
    size_t end = sub_block.find(L'\\', start);
    if (end == std::wstring_view::npos) end = sub_block.size();
    if (end > start) {
      VersionBlock child;
      if (!FindChild(info, block, sub_block.substr(start, end - start), &child)) return std::nullopt;
      block = child;
    }
    start = end + 1;
  }
  VersionValue value;
  value.data = info.subspan(block.value, block.value_size);
  value.reported_length = block.value_length;
  value.is_text = block.is_text;
  return value;
}

std::wstring VersionValueText(const VersionValue& value) {
  size_t length = 0;
  while (length + 1 < value.data.size() && (value.data[length] | value.data[length + 1]) != 0) {
    length += 2;
  }
  return Utf16LeToWide(value.data.data(), length);
}

}  // namespace MRTTAV::platform
