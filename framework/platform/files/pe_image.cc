#include "framework/platform/files/pe_image.h"

#include <algorithm>
#include <vector>

#include "tav/platform/text.h"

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
// The checksum reads a file in pieces of this many bytes, never whole.
constexpr uint64_t kChecksumPieceBytes = 64 * 1024;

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

// The bytes of an image read from `base` on, read by offsets in the image: false
// for a field that is not all inside them.
struct Window {
  uint64_t base = 0;
  ByteView bytes;

  bool Field16(uint64_t offset, uint16_t* out) const {
    return offset >= base && Read16(bytes, offset - base, out);
  }
  bool Field32(uint64_t offset, uint32_t* out) const {
    return offset >= base && Read32(bytes, offset - base, out);
  }
};

std::optional<Window> ReadWindow(ImageSource& image, uint64_t offset, uint64_t length) {
  std::optional<ByteView> bytes = image.Read(offset, length);
  if (!bytes) return std::nullopt;
  return Window{offset, *bytes};
}

// An image held in memory as a whole.
class MemoryImage : public ImageSource {
 public:
  explicit MemoryImage(ByteView bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  std::optional<ByteView> Read(uint64_t offset, uint64_t length) override {
    if (offset >= bytes_.size()) return ByteView();
    return bytes_.subspan(offset, std::min<uint64_t>(length, bytes_.size() - offset));
  }

 private:
  ByteView bytes_;
};

// Where the headers that matter lie, and the checksum field's value.
struct PeHeaders {
  uint64_t optional_header = 0;
  uint16_t optional_header_size = 0;
  uint16_t magic = 0;
  uint16_t section_count = 0;
  uint32_t stored_checksum = 0;
};

// Reads the DOS header, then the PE signature, the file header and the start of
// the optional header up to the checksum field: two small reads, so that any
// other file is turned away after its first bytes.
bool ReadHeaders(ImageSource& image, PeHeaders* headers) {
  if (image.size() < kDosHeaderSize) return false;
  std::optional<Window> dos = ReadWindow(image, 0, kDosHeaderSize);
  uint32_t pe_offset;
  if (!dos || dos->bytes.size() < kDosHeaderSize || dos->bytes[0] != 'M' ||
      dos->bytes[1] != 'Z' || !dos->Field32(kNewHeaderOffsetField, &pe_offset)) {
    return false;
  }
  const uint64_t coff = uint64_t{pe_offset} + 4;
  const uint64_t optional = coff + kCoffHeaderSize;
  std::optional<Window> pe =
      ReadWindow(image, pe_offset, optional + kChecksumField + 4 - pe_offset);
  uint32_t signature;
  if (!pe || !pe->Field32(pe_offset, &signature) || signature != 0x00004550u ||
      !pe->Field16(coff + 2, &headers->section_count) ||
      !pe->Field16(coff + 16, &headers->optional_header_size) ||
      !pe->Field16(optional, &headers->magic) ||
      (headers->magic != kPe32Magic && headers->magic != kPe32PlusMagic) ||
      !pe->Field32(optional + kChecksumField, &headers->stored_checksum)) {
    return false;
  }
  headers->optional_header = optional;
  return true;
}

// The start of the resource directory as the optional header's data directory
// gives it; nothing when there is none.
std::optional<uint32_t> ResourceRva(ImageSource& image, const PeHeaders& headers) {
  const bool plus = headers.magic == kPe32PlusMagic;
  const uint64_t count_field = headers.optional_header + (plus ? 108 : 92);
  const uint64_t directory = count_field + 4 + kResourceDirectoryIndex * 8;
  if (directory + 8 > headers.optional_header + headers.optional_header_size) return std::nullopt;
  std::optional<Window> fields = ReadWindow(image, count_field, directory + 8 - count_field);
  uint32_t count;
  uint32_t rva;
  if (!fields || !fields->Field32(count_field, &count) || count <= kResourceDirectoryIndex ||
      !fields->Field32(directory, &rva) || rva == 0) {
    return std::nullopt;
  }
  return rva;
}

// One entry of the section table: where its raw data lies in the file.
struct Section {
  uint32_t virtual_address = 0;
  uint32_t raw_size = 0;
  uint32_t raw_offset = 0;
};

// The section table, up to the first entry the image does not hold whole.
std::vector<Section> ReadSections(ImageSource& image, const PeHeaders& headers) {
  std::vector<Section> sections;
  const uint64_t table = headers.optional_header + headers.optional_header_size;
  std::optional<Window> entries =
      ReadWindow(image, table, uint64_t{headers.section_count} * kSectionHeaderSize);
  if (!entries) return sections;
  for (uint32_t i = 0; i < headers.section_count; ++i) {
    const uint64_t entry = table + uint64_t{i} * kSectionHeaderSize;
    Section section;
    if (!entries->Field32(entry + 12, &section.virtual_address) ||
        !entries->Field32(entry + 16, &section.raw_size) ||
        !entries->Field32(entry + 20, &section.raw_offset)) {
      break;
    }
    sections.push_back(section);
  }
  return sections;
}

// A stretch of the image's bytes.
struct ByteRange {
  uint64_t offset = 0;
  uint64_t length = 0;
};

// Where the bytes at a relative virtual address lie inside one section's raw
// data: `size` of them, or with `size` 0 all up to the end of that data. Nothing
// when they are not all in the image.
std::optional<ByteRange> RangeAtRva(const std::vector<Section>& sections, uint64_t image_size,
                                    uint32_t rva, uint32_t size) {
  for (const Section& section : sections) {
    if (rva < section.virtual_address || rva - section.virtual_address >= section.raw_size) {
      continue;
    }
    // A section cut short by the end of the file still serves what is there.
    const uint64_t start = uint64_t{section.raw_offset} + (rva - section.virtual_address);
    const uint64_t end =
        std::min<uint64_t>(uint64_t{section.raw_offset} + section.raw_size, image_size);
    if (start >= end || start + size > end) return std::nullopt;
    return ByteRange{start, size == 0 ? end - start : size};
  }
  return std::nullopt;
}

// Exactly the bytes of `range`; nothing when the image no longer holds them all.
std::optional<ByteView> ReadRange(ImageSource& image, const ByteRange& range) {
  std::optional<ByteView> bytes = image.Read(range.offset, range.length);
  if (!bytes || bytes->size() != range.length) return std::nullopt;
  return bytes;
}

// Adds 16-bit words to a sum, folding the carry back in after every word. An odd
// last byte counts as a word padded with zero.
uint32_t AddWords(uint32_t sum, ByteView bytes) {
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t word = bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xffff) + (sum >> 16);
  }
  return sum;
}

uint32_t FinishWordSum(uint32_t sum) { return (sum + (sum >> 16)) & 0xffff; }

// Takes one 16-bit word out of a folded sum, borrowing as the image help library does.
uint32_t SubtractWord(uint32_t sum, uint16_t word) {
  if ((sum & 0xffff) >= word) return sum - word;
  return (((sum & 0xffff) - word) & 0xffff) - 1;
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

// The relative virtual address and size of the version block, from the resource
// directory's bytes: three levels, type, name and language, the first two of
// which must lead to directories.
std::optional<ByteRange> VersionEntry(ByteView resources) {
  std::optional<uint32_t> names = PickEntry(resources, 0, kResourceTypeVersion, false);
  if (!names || (*names & kSubdirectoryFlag) == 0) return std::nullopt;
  std::optional<uint32_t> languages =
      PickEntry(resources, *names & ~kSubdirectoryFlag, kVersionInfoName, true);
  if (!languages || (*languages & kSubdirectoryFlag) == 0) return std::nullopt;
  std::optional<uint32_t> data = PickEntry(resources, *languages & ~kSubdirectoryFlag, 0, true);
  uint32_t rva;
  uint32_t size;
  if (!data || (*data & kSubdirectoryFlag) != 0 || !Read32(resources, *data, &rva) ||
      !Read32(resources, uint64_t{*data} + 4, &size) || size == 0) {
    return std::nullopt;
  }
  return ByteRange{rva, size};
}

}  // namespace

bool IsPeImage(ByteView image) {
  MemoryImage source(image);
  PeHeaders headers;
  return ReadHeaders(source, &headers);
}

std::optional<uint32_t> StoredPeChecksum(ByteView image) {
  MemoryImage source(image);
  PeHeaders headers;
  if (!ReadHeaders(source, &headers)) return std::nullopt;
  return headers.stored_checksum;
}

std::optional<uint32_t> ComputePeChecksum(ByteView image) {
  MemoryImage source(image);
  return ComputePeChecksum(source);
}

std::optional<uint32_t> ComputePeChecksum(ImageSource& image) {
  PeHeaders headers;
  if (!ReadHeaders(image, &headers)) return std::nullopt;
  const uint64_t size = image.size();
  uint32_t sum = 0;
  // Pieces of even length, so that every one but the last ends on a word.
  for (uint64_t offset = 0; offset < size; offset += kChecksumPieceBytes) {
    std::optional<ByteView> piece =
        ReadRange(image, ByteRange{offset, std::min(kChecksumPieceBytes, size - offset)});
    if (!piece) return std::nullopt;  // the file shrank under us
    sum = AddWords(sum, *piece);
  }
  sum = FinishWordSum(sum);
  sum = SubtractWord(sum, static_cast<uint16_t>(headers.stored_checksum & 0xffff));
  sum = SubtractWord(sum, static_cast<uint16_t>(headers.stored_checksum >> 16));
  return sum + static_cast<uint32_t>(size);
}

std::optional<ByteView> FindVersionResource(ByteView image) {
  MemoryImage source(image);
  return FindVersionResource(source);
}

std::optional<ByteView> FindVersionResource(ImageSource& image) {
  PeHeaders headers;
  if (!ReadHeaders(image, &headers)) return std::nullopt;
  std::optional<uint32_t> resource_rva = ResourceRva(image, headers);
  if (!resource_rva) return std::nullopt;
  const std::vector<Section> sections = ReadSections(image, headers);
  std::optional<ByteRange> directory = RangeAtRva(sections, image.size(), *resource_rva, 0);
  std::optional<ByteView> resources = directory ? ReadRange(image, *directory) : std::nullopt;
  std::optional<ByteRange> entry = resources ? VersionEntry(*resources) : std::nullopt;
  if (!entry) return std::nullopt;
  std::optional<ByteRange> block = RangeAtRva(sections, image.size(),
                                              static_cast<uint32_t>(entry->offset),
                                              static_cast<uint32_t>(entry->length));
  return block ? ReadRange(image, *block) : std::nullopt;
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
