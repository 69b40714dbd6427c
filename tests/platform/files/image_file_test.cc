// Images read piece by piece, from a file or any other source: the same answers
// as from the whole bytes, without ever asking for the whole file at once.
#include "framework/platform/files/image_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "framework/platform/files/pe_image.h"
#include "tests/platform/files/pe_builder.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::platform {
namespace {

using testing::Bytes;

ByteView View(const Bytes& bytes) { return ByteView(bytes.data(), bytes.size()); }

// Bytes handed out a copy at a time, as a file would, counting what was asked.
class CountingSource : public ImageSource {
 public:
  explicit CountingSource(const Bytes& bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  std::optional<ByteView> Read(uint64_t offset, uint64_t length) override {
    const uint64_t start = std::min<uint64_t>(offset, bytes_.size());
    const uint64_t end = start + std::min<uint64_t>(length, bytes_.size() - start);
    copy_.assign(bytes_.begin() + static_cast<long>(start),
                 bytes_.begin() + static_cast<long>(end));
    read_ += copy_.size();
    largest_ = std::max<uint64_t>(largest_, copy_.size());
    return ByteView(copy_.data(), copy_.size());
  }

  uint64_t read_ = 0;     // bytes handed out in all
  uint64_t largest_ = 0;  // the most in one read

 private:
  const Bytes& bytes_;
  Bytes copy_;
};

// What the version lookup finds, as bytes; empty when nothing.
std::optional<Bytes> VersionBytes(std::optional<ByteView> found) {
  if (!found) return std::nullopt;
  return Bytes(found->begin(), found->end());
}

class ImageFileTest : public testing::TempRootTest {
 protected:
  std::wstring Write(const Bytes& bytes) {
    const std::filesystem::path path = root_.path() / "image.dll";
    testing::WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
    return path.wstring();
  }

  // Version block and checksum read from a file of `bytes` equal those read from
  // the bytes themselves.
  void ExpectSameAsInMemory(const Bytes& bytes) {
    ImageFile file;
    ASSERT_TRUE(file.Open(Write(bytes)));
    EXPECT_EQ(file.size(), bytes.size());
    EXPECT_EQ(VersionBytes(FindVersionResource(file)),
              VersionBytes(FindVersionResource(View(bytes))));
    EXPECT_EQ(ComputePeChecksum(file), ComputePeChecksum(View(bytes)));
  }
};

TEST_F(ImageFileTest, TruncatedAndCorruptedFilesGiveWhatTheirBytesGive) {
  const Bytes image = testing::PeImage(testing::VersionResource(u"1.2.3.4"));
  for (size_t length = 0; length <= image.size(); length += 7) {
    SCOPED_TRACE("length " + std::to_string(length));
    ExpectSameAsInMemory(Bytes(image.begin(), image.begin() + static_cast<long>(length)));
  }
  const size_t used = testing::kHeadersSize + testing::kVersionDataOffset + 0x200;
  for (size_t at = 0; at < std::min(used, image.size()); at += 3) {
    SCOPED_TRACE("spoilt at " + std::to_string(at));
    Bytes corrupt = image;
    corrupt[at] ^= 0xff;
    ExpectSameAsInMemory(corrupt);
  }
}

TEST_F(ImageFileTest, LargeImagesAreReadOnlyWhereNeeded) {
  // A quarter of a megabyte and one byte of busy words behind the resources.
  Bytes image = testing::PeImage(testing::VersionResource(u"10.0.1"));
  std::mt19937 random(3);
  const size_t resources_end = image.size();
  image.resize(resources_end + 256 * 1024 + 1);
  for (size_t i = resources_end; i < image.size(); ++i) image[i] = static_cast<uint8_t>(random());

  CountingSource version_source(image);
  EXPECT_EQ(VersionBytes(FindVersionResource(version_source)),
            VersionBytes(FindVersionResource(View(image))));
  EXPECT_LE(version_source.read_, resources_end * 2) << "headers and resources only";

  CountingSource checksum_source(image);
  EXPECT_EQ(ComputePeChecksum(checksum_source), ComputePeChecksum(View(image)));
  EXPECT_LE(checksum_source.largest_, 64u * 1024) << "the whole image is never asked for at once";

  // Any other file is turned away after its first bytes.
  Bytes other(1024 * 1024, 0x7f);
  other[1] = 'E';
  CountingSource other_source(other);
  EXPECT_FALSE(FindVersionResource(other_source).has_value());
  EXPECT_FALSE(ComputePeChecksum(other_source).has_value());
  EXPECT_LE(other_source.read_, 2u * 64);
}

TEST_F(ImageFileTest, WhatCannotBeOpenedAndAFileThatShrinks) {
  ImageFile file;
  EXPECT_FALSE(file.Open(root_.wstr()));  // a folder
  EXPECT_FALSE(file.Open(root_.wstr() + L"/missing.dll"));
  EXPECT_FALSE(file.Open(L""));

  Bytes image = testing::PeImage(testing::VersionResource(u"1.2.3.4"));
  image.resize(image.size() + 100000, 0x11);
  const std::wstring path = Write(image);
  ASSERT_TRUE(file.Open(path));
  std::filesystem::resize_file(std::filesystem::path(path), image.size() / 2);
  EXPECT_FALSE(ComputePeChecksum(file).has_value()) << "not the sum of what happens to be left";
  EXPECT_TRUE(FindVersionResource(file).has_value()) << "the resources are still there";
}

}  // namespace
}  // namespace MRTTAV::platform
