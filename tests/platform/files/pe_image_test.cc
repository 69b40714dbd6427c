/*
 * Checks the PE parsing functions on images built in memory by pe_builder.h: recognising a PE
 * file, finding the version resource, querying values inside it by path, and computing the
 * checksum. Valid PE32 and PE32+ images must give the expected values, and non-PE input must give
 * nothing. Truncated prefixes, single flipped bytes, random garbage and hand-crafted resource
 * directories must give nothing or results inside the buffer.
 */
#include "framework/platform/files/pe_image.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/platform/files/pe_builder.h"

namespace MRTTAV::platform {
namespace {

using testing::Bytes;
using testing::ReferenceChecksum;

ByteView View(const Bytes& bytes) { return ByteView(bytes.data(), bytes.size()); }

// Chains resource lookup, value query and text conversion, and gives nullopt at the first step
// that fails. The table name is the one the builder writes by default.
std::optional<std::wstring> FileVersionOf(ByteView image) {
  auto resource = FindVersionResource(image);
  if (!resource) return std::nullopt;
  auto value = QueryVersionValue(*resource, L"\\StringFileInfo\\040904b0\\FileVersion");
  if (!value) return std::nullopt;
  return VersionValueText(*value);
}

TEST(PeImage, ReadsTheVersionResourceOfPe32AndPe32Plus) {
  // PE32 and PE32+ differ in optional header size (224 against 240 bytes), which moves the data
  // directories and the section table.
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    Bytes image = testing::PeImage(testing::VersionResource(u"1.2.3.4"), plus);
    ASSERT_TRUE(IsPeImage(View(image)));
    auto resource = FindVersionResource(View(image));
    ASSERT_TRUE(resource.has_value());

    auto translation = QueryVersionValue(*resource, L"\\VarFileInfo\\Translation");
    ASSERT_TRUE(translation.has_value());
    ASSERT_EQ(translation->data.size(), 4u);
    // Two little-endian 16-bit words: language 0x0409, then code page 0x04b0, the builder's
    // defaults.
    EXPECT_EQ(translation->data[0] | (translation->data[1] << 8), 0x0409);
    EXPECT_EQ(translation->data[2] | (translation->data[3] << 8), 0x04b0);

    // Upper-case B and lower-case key against the builder's "040904b0" and "FileVersion".
    auto version = QueryVersionValue(*resource, L"\\StringFileInfo\\040904B0\\fileversion");
    ASSERT_TRUE(version.has_value()) << "names compare without regard to case";
    EXPECT_TRUE(version->is_text);
    EXPECT_EQ(version->reported_length, 8) << "the resource compiler counts the terminator";
    EXPECT_EQ(VersionValueText(*version), L"1.2.3.4");

    // The root path gives the 52-byte fixed block of the root.
    auto fixed = QueryVersionValue(*resource, L"\\");
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ(fixed->data.size(), 52u);
    EXPECT_FALSE(QueryVersionValue(*resource, L"\\StringFileInfo\\040904b0\\Missing"));
    // A table name that is not in the resource.
    EXPECT_FALSE(QueryVersionValue(*resource, L"\\StringFileInfo\\04070000\\FileVersion"));
  }
}

TEST(PeImage, OtherFilesHaveNoVersionAndNoChecksum) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes no_pe_signature = testing::PeImage(testing::VersionResource(u"1.0"));
  // The PE signature starts at 0x40, so this spoils its 'E'.
  no_pe_signature[0x41] = 'X';
  Bytes bad_magic = testing::PeImage(testing::VersionResource(u"1.0"));
  // Offset 0x58 holds the optional header magic, 0x10b for PE32.
  bad_magic[0x58] = 0x07;
  Bytes pointer_outside = testing::PeImage(testing::VersionResource(u"1.0"));
  // A header pointer near 4 GiB, so adding to it must neither wrap nor be read.
  testing::Put32(pointer_outside, 0x3c, 0xfffffff0u);
  const Case kCases[] = {
      {"empty", {}},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}},
      {"only MZ", Bytes{'M', 'Z'}},
      {"no PE signature", no_pe_signature},
      {"optional header of another kind", bad_magic},
      {"header pointer outside the file", pointer_outside},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(IsPeImage(View(row.bytes)));
    EXPECT_FALSE(ComputePeChecksum(View(row.bytes)).has_value());
    EXPECT_FALSE(FindVersionResource(View(row.bytes)).has_value());
  }
}

TEST(PeImage, ChecksumOfAHandMadeHeader) {
  // Non-zero words: "MZ" 0x5A4D, the header pointer 0x0040, "PE" 0x4550, the PE32
  // magic 0x010B, and the checksum field, which does not count.
  // 0x5A4D + 0x0040 + 0x4550 + 0x010B = 0xA0E8; plus 160 bytes = 0xA188.
  Bytes header(0xa0, 0);
  header[0] = 'M';
  header[1] = 'Z';
  testing::Put32(header, 0x3c, 0x40);
  testing::Put32(header, 0x40, 0x00004550);
  testing::Put16(header, 0x58, 0x010b);
  // The checksum field is at 0x58 + 64 = 0x98. Its value is left out of the sum but is what
  // StoredPeChecksum reports.
  testing::Put32(header, 0x98, 0xDEADBEEF);
  EXPECT_EQ(ComputePeChecksum(View(header)), 0xA188u);
  EXPECT_EQ(StoredPeChecksum(View(header)), 0xDEADBEEFu);

  Bytes odd = header;
  odd.push_back(0x01);  // padded to the word 0x0001: 0xA0E9 + 161
  EXPECT_EQ(ComputePeChecksum(View(odd)), 0xA18Au);

  Bytes carry = header;
  testing::Put16(carry, 0x10, 0x6000);  // 0xA0E8 + 0x6000 = 0x100E8, folded 0x00E9
  EXPECT_EQ(ComputePeChecksum(View(carry)), 0x00E9u + 0xA0u);
}

TEST(PeImage, ChecksumMatchesThePlainSumAndIgnoresItsOwnField) {
  // Appending 0, 1 and 3 bytes gives even, odd, and not-a-multiple-of-four lengths, so the last
  // short word is handled.
  for (size_t extra : {0u, 1u, 3u}) {
    SCOPED_TRACE(extra);
    Bytes image = testing::PeImage(testing::VersionResource(u"10.0.19041.1"));
    std::mt19937 random(static_cast<uint32_t>(extra));
    for (auto& byte : image) {
      // Only bytes at 0x400 and beyond are randomized, so the headers and the start of the
      // resources stay valid.
      if (&byte - image.data() >= 0x400) byte = static_cast<uint8_t>(random());  // busy words
    }
    image.insert(image.end(), extra, 0xff);
    const size_t field = testing::ChecksumFieldOffset();
    auto computed = ComputePeChecksum(View(image));
    ASSERT_TRUE(computed.has_value());
    EXPECT_EQ(*computed, ReferenceChecksum(image, field));
    // Writing the computed sum into the field and summing again shows the field's contents have no
    // effect.
    testing::Put32(image, field, *computed);
    EXPECT_EQ(ComputePeChecksum(View(image)), computed) << "the field itself never counts";
  }
}

TEST(PeImage, TruncatedImagesNeverReadPastTheirEnd) {
  const Bytes image = testing::PeImage(testing::VersionResource(u"1.2.3.4"));
  // The file offset just past the version block: the shortest prefix that holds the whole value.
  const size_t resource_end = testing::kHeadersSize + testing::kVersionDataOffset +
                              testing::VersionResource(u"1.2.3.4").size();
  for (size_t length = 0; length < image.size(); ++length) {
    // A copy of exactly `length` bytes, so that a read past it is a real overrun.
    const Bytes prefix(image.begin(), image.begin() + static_cast<long>(length));
    auto version = FileVersionOf(View(prefix));
    // Any prefix cut before the end of the version block must give nothing; any longer one gives
    // the full value.
    if (length < resource_end) {
      ASSERT_FALSE(version.has_value()) << "length " << length;
    } else {
      ASSERT_EQ(version, std::optional<std::wstring>(L"1.2.3.4")) << "length " << length;
    }
    // The result is not checked; the call only has to stay inside the prefix.
    ComputePeChecksum(View(prefix));
  }
}

TEST(PeImage, TruncatedVersionBlocksNeverReadPastTheirEnd) {
  const Bytes block = testing::VersionResource(u"1.2.3.4");
  // Every length from empty to the full block, each a copy of exactly that size.
  for (size_t length = 0; length <= block.size(); ++length) {
    const Bytes prefix(block.begin(), block.begin() + static_cast<long>(length));
    auto value = QueryVersionValue(View(prefix), L"\\StringFileInfo\\040904b0\\FileVersion");
    if (value) {
      // Whatever value comes back must end inside the prefix.
      ASSERT_LE(value->data.data() + value->data.size(), prefix.data() + prefix.size());
    }
  }
}

TEST(PeImage, CorruptedImagesGiveNothingOrStayInBounds) {
  const Bytes image = testing::PeImage(testing::VersionResource(u"1.2.3.4"));
  // Every byte of the headers and resources spoilt in turn, then random bytes.
  const size_t used = testing::kHeadersSize + testing::kVersionDataOffset + 0x200;
  for (size_t at = 0; at < std::min(used, image.size()); ++at) {
    // 0xff flips every bit of a byte; 0x80 flips only the top bit, which turns small counts and
    // offsets into huge ones or sets directory flags.
    for (uint8_t spoil : {uint8_t{0xff}, uint8_t{0x80}}) {
      Bytes corrupt = image;
      corrupt[at] ^= spoil;
      auto resource = FindVersionResource(View(corrupt));
      if (resource) {
        // Any resource found in a corrupt image must lie wholly within the buffer.
        ASSERT_GE(resource->data(), corrupt.data());
        ASSERT_LE(resource->data() + resource->size(), corrupt.data() + corrupt.size());
        FileVersionOf(View(corrupt));
      }
      ComputePeChecksum(View(corrupt));
    }
  }
  // A fixed seed gives the same garbage on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    Bytes garbage = image;
    // The first 0x40 bytes are kept, so "MZ" and the header pointer survive and parsing gets past
    // the first checks; about one byte in eight after them is replaced.
    for (size_t i = 0x40; i < garbage.size(); ++i) {
      if (random() % 8 == 0) garbage[i] = static_cast<uint8_t>(random());
    }
    FileVersionOf(View(garbage));
    ComputePeChecksum(View(garbage));
  }
}

TEST(PeImage, HostileResourceDirectories) {
  struct Patch {
    size_t at;  // offset in the resource section
    uint32_t value;
    int width;  // 2 or 4 bytes
  };
  struct Case {
    const char* name;
    std::vector<Patch> patches;
  };
  // The offsets follow the layout ResourceSection writes. 0x0e is the root entry count, 0x14 the
  // type entry's target, 0x2c the name entry's target, 0x44 the language entry's target, 0x48 and
  // 0x4c the data RVA and size, and kVersionDataOffset the version block's own length field.
  // Pointing back at the root must end rather than loop.
  const Case kCases[] = {
      {"huge entry count, no version type", {{0x0e, 0xffff, 2}, {0x10, 17, 4}}},
      {"type entry points back at the root", {{0x14, 0x80000000u, 4}}},
      {"name entry beyond the section", {{0x2c, 0x80fffff0u, 4}}},
      {"language entry is a directory", {{0x44, 0x80000030u, 4}}},
      {"data outside every section", {{0x48, 0x7ffffff0u, 4}}},
      {"data longer than the section", {{0x4c, 0x00100000u, 4}}},
      {"version block of length 0", {{testing::kVersionDataOffset, 0, 2}}},
      {"version block longer than the data", {{testing::kVersionDataOffset, 0xfff0, 2}}},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    Bytes image = testing::PeImage(testing::VersionResource(u"1.2.3.4"));
    for (const auto& patch : row.patches) {
      // Patch offsets are relative to the resource section, which starts at kHeadersSize in the
      // file.
      const size_t at = testing::kHeadersSize + patch.at;
      if (patch.width == 2) {
        testing::Put16(image, at, static_cast<uint16_t>(patch.value));
      } else {
        testing::Put32(image, at, patch.value);
      }
    }
    // Each hostile layout must give no version.
    EXPECT_FALSE(FileVersionOf(View(image)).has_value());
  }
}

}  // namespace
}  // namespace MRTTAV::platform
