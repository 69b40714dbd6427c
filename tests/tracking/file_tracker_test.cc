// The file tracker: its file list, the manifest and the scrambled "ft" part.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/platform/xml_document.h"
#include "framework/context/product_files.h"
#include "framework/tracking/file_tracker.h"
#include "tests/retrieval/request_fixture.h"

namespace MRTTAV {
namespace {

using testing::Bytes;

using testing::HexBytes;

class FileTrackerTest : public testing::RequestTest {
 protected:
  // Builds a file tracker whose executable path and scrambling key come from lambdas that capture
  // the arguments by value, and hands it the product files of the handle, which may be null.
  TrackerPtr<CFileTracker> Tracker(CTAVPrivilegeCore* handle, const WStringEx& executable,
                                   uint8_t key = 0) {
    auto tracker = MakeTracker<CFileTracker>([executable] { return executable; },
                                             [key] { return key; });
    tracker->SetProductList(ProductFilesOf(handle));
    return tracker;
  }
  // Writes the bytes under the fixture's temporary root, creating the folder first.
  void WriteFile(const char* folder, const char* name, const Bytes& bytes) {
    std::filesystem::create_directories(root_.path() / folder);
    testing::WriteFileBytes(root_.path() / folder / name, std::string(bytes.begin(), bytes.end()));
  }
};

TEST_F(FileTrackerTest, ChecksumIsLowerCaseHexWithoutLeadingZeros) {
  // A hand-made header: the words "MZ" 0x5A4D, the header pointer 0x0040, "PE"
  // 0x4550 and the PE32 magic 0x010B add up to 0xA0E8; plus its 160 bytes, 0xA188.
  Bytes header(0xa0, 0);
  header[0] = 'M';
  header[1] = 'Z';
  testing::Put32(header, 0x3c, 0x40);
  testing::Put32(header, 0x40, 0x00004550);
  testing::Put16(header, 0x58, 0x10b);
  testing::Put32(header, 0x58 + 64, 0xDEADBEEF);  // the stored checksum does not count
  WriteFile("bin", "lib.so", header);
  TAVCorePtr handle = CreateHandle();
  // This reads the hand-made header just written; the other module's expected checksum comes from
  // a fixture helper rather than a literal.
  const TrackedFileInfo info = ReadTrackedFile(Folder("bin"), L"lib.so");
  EXPECT_EQ(info.checksum, L"a188");
  EXPECT_EQ(info.version, L"");  // a PE image without version resource
  EXPECT_EQ(ReadTrackedFile(Folder("bin"), L"KVOClient.dll").checksum, KvoChecksum());
  EXPECT_EQ(ReadTrackedFile(Folder("bin"), L"KVOClient.dll").version, L"7.1.0.2");
}

TEST_F(FileTrackerTest, TheFileListAndItsManifest) {
  TAVCorePtr handle = CreateHandle();
  ASSERT_NE(handle, nullptr);
  struct Case {
    const char* name;
    std::wstring executable;
    std::wstring want_entries;
  };
  const std::wstring kvo =
      L"<fileinfo  filename=\"KVOClient.dll\" version=\"7.1.0.2\" checksum=\"" + KvoChecksum() +
      L"\" />\n";
  const std::wstring lib = L"<fileinfo  filename=\"lib.so\" version=\"\" checksum=\"\" />\n";
  // Entries list filename, version and checksum, with the executable between the fixture's module
  // and lib.so. An empty executable path drops the middle entry; pointing it at the module repeats
  // that module's entry.
  const Case kCases[] = {
      {"three entries", ExecutablePath(),
       kvo + L"<fileinfo  filename=\"Inboxer\" version=\"\" checksum=\"\" />\n" + lib},
      {"two when the executable is unknown", L"", kvo + lib},
      {"the executable's own checksum", (root_.path() / "bin" / "KVOClient.dll").wstring(),
       kvo + kvo + lib},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    auto tracker = Tracker(handle.get(), row.executable);
    EXPECT_EQ(tracker->GetFileInfoManifest(),
              L"<fileinfomanifest version=\"1\">\n<fileinfolist>\n" + row.want_entries +
                  L"</fileinfolist>\n</fileinfomanifest>\n");
  }
}

TEST_F(FileTrackerTest, AFileThatChangesIsReadAgain) {
  // The same length each time, so that only the content tells them apart.
  WriteFile("bin", "lib.so", testing::PeImage(testing::VersionResource(u"1.1.1.1")));
  const std::filesystem::path path = root_.path() / "bin" / "lib.so";
  EXPECT_EQ(ReadTrackedFile(Folder("bin"), L"lib.so").version, L"1.1.1.1");
  struct Case {
    const char* name;
    std::u16string version;
    bool replaced;  // a new file renamed over the old one, else rewritten in place
  };
  const Case kCases[] = {
      {"rewritten in place", u"2.2.2.2", false},
      {"replaced by a new file", u"3.3.3.3", true},
      {"rewritten again at once", u"4.4.4.4", false},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    const testing::Bytes image = testing::PeImage(testing::VersionResource(row.version));
    const std::string bytes(image.begin(), image.end());
    // Renaming puts a new file at the old path; rewriting keeps the same file. The third row
    // rewrites right after a read, so the content alone must tell the versions apart.
    if (row.replaced) {
      testing::WriteFileBytes(root_.path() / "bin" / "new.so", bytes);
      std::filesystem::rename(root_.path() / "bin" / "new.so", path);
    } else {
      testing::WriteFileBytes(path, bytes);
    }
    const TrackedFileInfo info = ReadTrackedFile(Folder("bin"), L"lib.so");
    EXPECT_EQ(info.version, WStringEx(std::wstring(row.version.begin(), row.version.end())));
    // The checksum is compared with the test's own reference computation, which skips the stored
    // checksum field at its offset.
    EXPECT_EQ(info.checksum, testing::LowerHex(testing::ReferenceChecksum(
                                 image, testing::ChecksumFieldOffset())));
  }
}

// Without an executable lambda the tracker uses the running test binary, which the test finds
// through /proc/self/exe; it is the middle of three entries.
TEST_F(FileTrackerTest, TheRunningExecutableByDefault) {
  TAVCorePtr handle = CreateHandle();
  auto tracker = MakeTracker<CFileTracker>();
  tracker->SetProductList(ProductFilesOf(handle.get()));
  const std::vector<TrackedFileInfo> files = tracker->ReadFileList();
  ASSERT_EQ(files.size(), 3u);
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(files[1].folder, self.parent_path().wstring());
  EXPECT_EQ(files[1].file_name, self.filename().wstring());
  EXPECT_EQ(files[1].checksum, L"") << "an ELF file is no PE image";
}

TEST_F(FileTrackerTest, FurtherProductsFollowInMapOrder) {
  TAVCorePtr handle = CreateHandle();
  ASSERT_NE(handle, nullptr);
  WriteFile("zeta", "z.so", testing::PeImage(testing::VersionResource(u"9.9")));
  // Alpha's folder exists but holds no file, yet its name still gets an entry, kept raw in the
  // list.
  std::filesystem::create_directories(root_.path() / "alpha");
  TAVCoreStrings zeta{Folder("zeta"), L"", L"", L"z.so", testing::kSecondKey, L"", L""};
  TAVCoreStrings alpha{Folder("alpha"), L"", L"", L"a&b<.so", L"Software\\Acme\\Alpha", L"", L""};
  ASSERT_NE(handle->GetCoreMap()->CreateProductCore(L"zeta", zeta), nullptr);
  ASSERT_NE(handle->GetCoreMap()->CreateProductCore(L"alpha", alpha), nullptr);
  auto tracker = Tracker(handle.get(), L"");
  const std::vector<TrackedFileInfo> files = tracker->ReadFileList();
  ASSERT_EQ(files.size(), 4u);
  // Map order is name order: alpha before zeta, each in its own module folder.
  EXPECT_EQ(files[2].folder, Folder("alpha"));
  EXPECT_EQ(files[3].folder, Folder("zeta"));
  EXPECT_EQ(files[3].version, L"9.9");
  std::vector<std::wstring> names;
  for (const auto& file : files) names.push_back(file.file_name);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"KVOClient.dll", L"lib.so", L"a&b<.so", L"z.so"}));
}

TEST_F(FileTrackerTest, ScrambledPart) {
  TAVCorePtr handle = CreateHandle();
  auto tracker = Tracker(handle.get(), ExecutablePath());
  // With key 0 scrambling is just the upper-case UTF-8 bytes in hex, so HexBytes can build the
  // expectation; this line pins HexBytes itself.
  const std::wstring name = HexBytes("FILENAME");
  EXPECT_EQ(name, L"46494C454E414D45");
  // One bag per file, with FILENAME, VERSION and CHECKSUM properties. Values are upper-cased
  // before hex encoding, so the checksum uses its upper-case form.
  const auto bag = [&](const std::string& file, const std::string& version,
                       const std::string& checksum) {
    return L"<pbag>\n<prop key=\"0\" name=\"" + name + L"\" value=\"" + HexBytes(file) +
           L"\" />\n<prop key=\"0\" name=\"" + HexBytes("VERSION") + L"\" value=\"" +
           HexBytes(version) + L"\" />\n<prop key=\"0\" name=\"" + HexBytes("CHECKSUM") +
           L"\" value=\"" + HexBytes(checksum) + L"\" />\n</pbag>\n";
  };
  const std::string checksum = KvoChecksumUpper();
  EXPECT_EQ(tracker->GetRequestPart(),
            L"<request version=\"1\" type=\"ft\">\n<pbags>\n" +
                bag("KVOCLIENT.DLL", "7.1.0.2", checksum) + bag("INBOXER", "", "") +
                bag("LIB.SO", "", "") + L"</pbags>\n</request>\n");
}

TEST_F(FileTrackerTest, ScramblingIsByteByByteOfTheUpperCaseUtf8) {
  struct Case {
    const char* name;
    const wchar_t* text;
    uint8_t key;
    const wchar_t* want;
  };
  // Each character is upper-cased and encoded as UTF-8, then each byte is XORed with the key and
  // written as two upper-case hex digits. For example, "ab" becomes 0x41 0x42, and XOR 0x20 gives
  // "6162"; é becomes C3 89, and XOR 0x0F gives "CC86".
  const Case kCases[] = {
      {"key 0", L"filename", 0, L"46494C454E414D45"},
      {"key 0x20 lowers", L"ab", 0x20, L"6162"},           // 'A' ^ 0x20 = 'a'
      {"key 0xFF", L"1", 0xFF, L"CE"},                        // 0x31 ^ 0xFF
      {"two-byte character", L"\u00e9", 0, L"C389"},         // upper-case: U+00C9
      {"two-byte character with a key", L"\u00e9", 0x0F, L"CC86"},
      {"three-byte character", L"\u20ac", 1, L"E383AD"},      // E2 82 AC ^ 01
      {"empty", L"", 7, L""},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ScrambleText(row.text, row.key), row.want);
  }
}

TEST_F(FileTrackerTest, ANonAsciiVersionInThePart) {
  WriteFile("bin", "lib.so", testing::PeImage(testing::VersionResource(u"1.0 \u00e4")));
  TAVCorePtr handle = CreateHandle();
  auto tracker = Tracker(handle.get(), L"", 0x10);
  // The key is written in decimal in the key attribute, so 0x10 shows as 16.
  const WStringEx part = tracker->GetRequestPart();
  // "1.0 Ä" in UTF-8 is 31 2E 30 20 C3 84, each XORed with 0x10.
  EXPECT_NE(part.Find(L"<prop key=\"16\" name=\"" + ScrambleText(L"version", 0x10) +
                      L"\" value=\"213E2030D394\" />\n"),
            -1)
      << part.ToUtf8();
}

TEST_F(FileTrackerTest, EachBagTakesTheNextKey) {
  TAVCorePtr handle = CreateHandle();
  uint8_t next = 1;
  // next is captured by reference and increases on every call, so the first bag takes key 1 and
  // the second key 2; with an empty executable the second file is lib.so.
  auto tracker = MakeTracker<CFileTracker>([] { return WStringEx(); }, [&next] { return next++; });
  tracker->SetProductList(ProductFilesOf(handle.get()));
  const WStringEx part = tracker->GetRequestPart();
  EXPECT_NE(part.Find(L"<prop key=\"1\" name=\"" + ScrambleText(L"filename", 1) + L"\" value=\"" +
                      ScrambleText(L"KVOClient.dll", 1)),
            -1);
  EXPECT_NE(part.Find(L"<prop key=\"2\" name=\"" + ScrambleText(L"filename", 2) + L"\" value=\"" +
                      ScrambleText(L"lib.so", 2)),
            -1);
}

TEST_F(FileTrackerTest, HostileFileNamesKeepTheManifestWellFormed) {
  // The product's own file name holds a quote, '<' and '&'; with no executable it is the second
  // fileinfo, and it must read back raw after parsing. The scrambled part, whose texts are hex,
  // must parse as well.
  TAVCorePtr handle(CreateTAVPrivilegeCore(Folder("bin"), L"", L"", L"a\"b<c&d.so",
                                           testing::kProductKey, L"", L""));
  ASSERT_NE(handle, nullptr);
  auto tracker = Tracker(handle.get(), L"");
  platform::xml::Document document;
  ASSERT_TRUE(document.LoadXml(tracker->GetFileInfoManifest()).ok());
  EXPECT_EQ(document.SelectSingleNode(L"/fileinfomanifest/fileinfolist/fileinfo[2]/@filename")
                .Text(),
            L"a\"b<c&d.so");
  ASSERT_TRUE(document.LoadXml(tracker->GetRequestPart()).ok());
}

TEST_F(FileTrackerTest, WithoutContextNoFilesAndAnOkChangesNothing) {
  // With no handle there are no files, so both documents are empty shells; after the product list
  // is set, an ok status leaves the next part unchanged.
  auto tracker = Tracker(nullptr, ExecutablePath());
  EXPECT_EQ(tracker->GetFileInfoManifest(),
            L"<fileinfomanifest version=\"1\">\n<fileinfolist>\n</fileinfolist>\n"
            L"</fileinfomanifest>\n");
  EXPECT_EQ(tracker->GetRequestPart(),
            L"<request version=\"1\" type=\"ft\">\n<pbags>\n</pbags>\n</request>\n");
  TAVCorePtr handle = CreateHandle();
  tracker->SetProductList(ProductFilesOf(handle.get()));
  const WStringEx before = tracker->GetRequestPart();
  EXPECT_TRUE(tracker->OnServerStatus(L"ok"));
  EXPECT_EQ(tracker->GetRequestPart(), before);
}

}  // namespace
}  // namespace MRTTAV
