/*
 * Checks the buffer and string forms of GetFileVersionString, and GetFileChecksum, against PE
 * images built with the test builders and written under a temporary root. Each test writes an
 * image through the fixture's Write and passes the returned path to the function under test. The
 * buffer form takes a caller buffer and an in/out capacity, and reports the stated length back
 * through capacity. It copies only when the buffer has room beyond that length. When no version
 * text is found, both buffer and capacity stay as they were passed in.
 */
#include "framework/base/file_version.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "framework/platform/files/pe_image.h"
#include "tests/platform/files/pe_builder.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

class FileVersionTest : public testing::TempRootTest {
 protected:
  // Writes the bytes under the test's temporary root and returns the same path as a wide string,
  // the form the functions under test take.
  WStringEx Write(const std::string& name, const testing::Bytes& bytes) {
    testing::WriteFileBytes(root_.path() / name, std::string(bytes.begin(), bytes.end()));
    return (root_.path() / name).wstring();
  }
};

TEST_F(FileVersionTest, CapacityRules) {
  // "1.2.3.4" is stated as 8 characters: the resource compiler counts the terminator.
  const WStringEx dll = Write("product.dll", testing::PeImage(testing::VersionResource(u"1.2.3.4")));
  struct Case {
    const char* name;
    size_t capacity;
    bool copied;
  };
  // Capacity 9 is the smallest that copies. The stated length 8 already counts the terminator, yet
  // the buffer form needs one unit more, so 8 and 0 fail. Every row still gets 8 back through
  // capacity.
  const Case kCases[] = {
      {"plenty of room", 260, true},
      {"one more than the stated length", 9, true},
      {"the stated length", 8, false},
      {"no room", 0, false},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    wchar_t buffer[260];
    // Pre-filled so that a failed call can be seen to leave the buffer alone.
    wcscpy(buffer, L"untouched");
    size_t capacity = row.capacity;
    EXPECT_EQ(GetFileVersionString(dll, buffer, capacity), row.copied);
    EXPECT_EQ(capacity, 8u);
    EXPECT_EQ(std::wstring(buffer), row.copied ? L"1.2.3.4" : L"untouched");
  }
  EXPECT_EQ(GetFileVersionString(dll), L"1.2.3.4");
}

TEST_F(FileVersionTest, TheFirstTranslationChoosesTheStringTable) {
  // A German table named by the translation, in upper-case hexadecimal.
  const WStringEx dll = Write(
      "de.dll", testing::PeImage(testing::VersionResource(u"5.6", 0x0407, 0x04e4, u"040704E4")));
  EXPECT_EQ(GetFileVersionString(dll), L"5.6");
  // A translation that names a table the file does not have.
  const WStringEx odd = Write(
      "odd.dll", testing::PeImage(testing::VersionResource(u"5.6", 0x0409, 0x04b0, u"040904e4")));
  // The translation 0x0409/0x04b0 names table "040904B0", but the file only holds "040904e4", so
  // no text is found. Any starting capacity other than a real length shows that nothing was
  // reported back.
  size_t capacity = 77;
  wchar_t buffer[260] = L"";
  EXPECT_FALSE(GetFileVersionString(odd, buffer, capacity));
  EXPECT_EQ(capacity, 77u) << "untouched when no text was found";
}

TEST_F(FileVersionTest, FilesWithoutVersion) {
  const WStringEx text = Write("readme.txt", {'h', 'i'});
  const WStringEx empty_version = Write("empty.dll", testing::PeImage(testing::VersionResource(u"")));
  // Both a plain text file and a path that does not exist fail the buffer form and give an empty
  // string from the string form.
  for (const WStringEx& path : {text, WStringEx(root_.wstr() + L"/missing.dll")}) {
    SCOPED_TRACE(::testing::PrintToString(path));
    size_t capacity = 260;
    wchar_t buffer[260];
    EXPECT_FALSE(GetFileVersionString(path, buffer, capacity));
    EXPECT_EQ(GetFileVersionString(path), L"");
  }
  // "" is stated as one character (its terminator): found, but empty.
  size_t capacity = 260;
  wchar_t buffer[260];
  EXPECT_TRUE(GetFileVersionString(empty_version, buffer, capacity));
  EXPECT_EQ(std::wstring(buffer), L"");
  EXPECT_EQ(capacity, 1u);
  // The string form returns empty here just as it does for a file with no version at all. Only the
  // buffer form's true result tells the two apart.
  EXPECT_EQ(GetFileVersionString(empty_version), L"");
}

TEST_F(FileVersionTest, ChecksumOfAFile) {
  const testing::Bytes image = testing::PeImage(testing::VersionResource(u"1.2.3.4"));
  const WStringEx dll = Write("product.dll", image);
  uint32_t checksum = 0;
  ASSERT_TRUE(GetFileChecksum(dll, checksum));
  // The checksum must equal the PE helper's computation over the very bytes that were written.
  EXPECT_EQ(checksum, platform::ComputePeChecksum(platform::ByteView(image.data(), image.size())));
  EXPECT_NE(checksum, 0u);
  // Seeded with 5 so that the two failures below can be seen to leave the output unchanged.
  uint32_t untouched = 5;
  EXPECT_FALSE(GetFileChecksum(Write("readme.txt", {'h', 'i'}), untouched));
  EXPECT_FALSE(GetFileChecksum(root_.wstr() + L"/missing.dll", untouched));
  EXPECT_EQ(untouched, 5u);
}

}  // namespace
}  // namespace MRTTAV
