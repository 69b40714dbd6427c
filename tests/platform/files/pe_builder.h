// Builds small PE images in memory for the tests: one ".rsrc" section holding a
// version resource laid out as the Windows resource compiler lays it out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace MRTTAV::testing {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& bytes, size_t at, uint16_t value) {
  if (bytes.size() < at + 2) bytes.resize(at + 2);
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void Put32(Bytes& bytes, size_t at, uint32_t value) {
  Put16(bytes, at, static_cast<uint16_t>(value));
  Put16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

inline void Pad4(Bytes& bytes) {
  while (bytes.size() % 4 != 0) bytes.push_back(0);
}

inline Bytes Utf16(const std::u16string& text, bool terminated) {
  Bytes bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// One block of a VS_VERSIONINFO tree.
struct VersionBlock {
  std::u16string key;
  Bytes value;
  uint16_t value_length = 0;  // characters for text, bytes otherwise
  uint16_t type = 0;          // 1 text, 0 binary
  std::vector<VersionBlock> children;
};

inline Bytes Serialize(const VersionBlock& block) {
  Bytes bytes(6, 0);
  Put16(bytes, 2, block.value_length);
  Put16(bytes, 4, block.type);
  Bytes key = Utf16(block.key, true);
  bytes.insert(bytes.end(), key.begin(), key.end());
  Pad4(bytes);
  bytes.insert(bytes.end(), block.value.begin(), block.value.end());
  for (const auto& child : block.children) {
    Pad4(bytes);
    Bytes serialized = Serialize(child);
    bytes.insert(bytes.end(), serialized.begin(), serialized.end());
  }
  Put16(bytes, 0, static_cast<uint16_t>(bytes.size()));
  return bytes;
}

inline VersionBlock TextValue(const std::u16string& key, const std::u16string& text) {
  return {key, Utf16(text, true), static_cast<uint16_t>(text.size() + 1), 1, {}};
}

// A version resource with FileVersion `file_version` in the string table of
// `language` and `code_page`, which the translation table lists first.
inline Bytes VersionResource(const std::u16string& file_version, uint16_t language = 0x0409,
                             uint16_t code_page = 0x04b0,
                             const std::u16string& table_name = u"040904b0") {
  Bytes fixed(52, 0);
  Put32(fixed, 0, 0xFEEF04BD);
  Put32(fixed, 4, 0x00010000);
  Bytes translation;
  Put16(translation, 0, language);
  Put16(translation, 2, code_page);
  VersionBlock root{u"VS_VERSION_INFO", fixed, 52, 0, {}};
  VersionBlock strings{u"StringFileInfo", {}, 0, 1, {}};
  strings.children.push_back({table_name, {}, 0, 1,
                              {TextValue(u"CompanyName", u"Mirat"),
                               TextValue(u"FileVersion", file_version),
                               TextValue(u"ProductName", u"TAV")}});
  VersionBlock vars{u"VarFileInfo", {}, 0, 1, {{u"Translation", translation, 4, 0, {}}}};
  root.children = {strings, vars};
  return Serialize(root);
}

inline constexpr uint32_t kHeadersSize = 0x200;
inline constexpr uint32_t kResourceRva = 0x1000;
inline constexpr uint32_t kVersionDataOffset = 0x58;  // inside the resource section

// The resource section: type 16 (RT_VERSION) -> name 1 -> language 0x409 -> data.
inline Bytes ResourceSection(const Bytes& version) {
  Bytes section;
  Put16(section, 0x0e, 1);                         // root: one id entry
  Put32(section, 0x10, 16);
  Put32(section, 0x14, 0x80000000u | 0x18);
  Put16(section, 0x18 + 0x0e, 1);                  // names
  Put32(section, 0x28, 1);
  Put32(section, 0x2c, 0x80000000u | 0x30);
  Put16(section, 0x30 + 0x0e, 1);                  // languages
  Put32(section, 0x40, 0x409);
  Put32(section, 0x44, 0x48);
  Put32(section, 0x48, kResourceRva + kVersionDataOffset);  // data entry
  Put32(section, 0x4c, static_cast<uint32_t>(version.size()));
  section.resize(kVersionDataOffset);
  section.insert(section.end(), version.begin(), version.end());
  return section;
}

// A PE32 (or PE32+) image whose only section holds the resources of `version`.
inline Bytes PeImage(const Bytes& version, bool pe32_plus = false) {
  const Bytes resources = ResourceSection(version);
  const uint32_t raw_size = (static_cast<uint32_t>(resources.size()) + 0x1ff) & ~0x1ffu;
  const uint16_t optional_size = pe32_plus ? 240 : 224;
  const size_t optional = 0x58;
  Bytes image(kHeadersSize, 0);
  image[0] = 'M';
  image[1] = 'Z';
  Put32(image, 0x3c, 0x40);
  Put32(image, 0x40, 0x00004550);                     // "PE\0\0"
  Put16(image, 0x44, pe32_plus ? 0x8664 : 0x14c);     // machine
  Put16(image, 0x46, 1);                              // sections
  Put16(image, 0x54, optional_size);
  Put16(image, 0x56, 0x2102);                         // characteristics: DLL
  Put16(image, optional, pe32_plus ? 0x20b : 0x10b);
  Put32(image, optional + 32, 0x1000);                // section alignment
  Put32(image, optional + 36, 0x200);                 // file alignment
  Put32(image, optional + 56, kResourceRva + 0x1000); // size of image
  Put32(image, optional + 60, kHeadersSize);
  Put16(image, optional + 68, 2);                     // subsystem
  const size_t directories = optional + (pe32_plus ? 112 : 96);
  Put32(image, directories - 4, 16);                  // number of directories
  Put32(image, directories + 2 * 8, kResourceRva);
  Put32(image, directories + 2 * 8 + 4, static_cast<uint32_t>(resources.size()));
  const size_t section = optional + optional_size;
  const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  for (size_t i = 0; i < 8; ++i) image[section + i] = static_cast<uint8_t>(name[i]);
  Put32(image, section + 8, static_cast<uint32_t>(resources.size()));
  Put32(image, section + 12, kResourceRva);
  Put32(image, section + 16, raw_size);
  Put32(image, section + 20, kHeadersSize);
  Put32(image, section + 36, 0x40000040);
  image.resize(kHeadersSize);
  image.insert(image.end(), resources.begin(), resources.end());
  image.resize(kHeadersSize + raw_size, 0);
  return image;
}

inline size_t ChecksumFieldOffset() { return 0x58 + 64; }

// The PE checksum the plain way, to check the framework's against: every 16-bit
// word but the checksum field at `field` added up in 64 bits, the carries folded
// in at the end, plus the length.
inline uint32_t ReferenceChecksum(const Bytes& image, size_t field) {
  uint64_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    if (i >= field && i < field + 4) continue;
    sum += image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
  }
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint32_t>(sum + image.size());
}

}  // namespace MRTTAV::testing
