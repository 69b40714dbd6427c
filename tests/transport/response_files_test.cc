// The response files and the communication-dump switch.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <set>
#include <string>

#include "tav/registry.h"
#include "tav/platform/locations.h"
#include "framework/platform/file_system.h"
#include "framework/transport/web_service_wrapper.h"
#include "tests/support/faulty_file_system.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::testing {
namespace {

using Wrapper = CTAVWebServiceWrapper;

// Tests run under a TempRootTest fixture whose root_ the long-path test builds below.
class ResponseFilesTest : public TempRootTest {};

// Points TAV_ROOT elsewhere for a scope.
class ScopedTavRoot {
 public:
  // Sets TAV_ROOT for the scope and restores the earlier value when the scope ends.
  explicit ScopedTavRoot(const std::filesystem::path& path) : previous_(std::getenv("TAV_ROOT")) {
    setenv("TAV_ROOT", path.c_str(), 1);
  }
  ~ScopedTavRoot() { setenv("TAV_ROOT", previous_.c_str(), 1); }

 private:
  std::string previous_;
};

// Three calls must give three distinct files. Each is named srv*.tmp, lies directly in TempFolder,
// is already created empty, and is readable and writable only by its owner (mode 0600).
TEST_F(ResponseFilesTest, EachCallGivesAFreshEmptyPrivateFile) {
  const std::filesystem::path temp = platform::TempFolder();
  std::set<std::wstring> names;
  for (int i = 0; i < 3; ++i) {
    std::filesystem::path file = std::wstring(Wrapper::GetResponseFileName());
    SCOPED_TRACE(file.string());
    names.insert(file.wstring());
    EXPECT_EQ(file.parent_path(), temp);
    EXPECT_TRUE(file.filename().string().starts_with("srv"));
    EXPECT_EQ(file.extension(), ".tmp");
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    struct stat info;
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(names.size(), 3u);
}

TEST_F(ResponseFilesTest, FallsBackToAFixedNameWhenNoFreshFileCanBeMade) {
  // A temporary folder whose path is so long that a file name in it no longer
  // fits into a path (PATH_MAX), while the folder itself still does.
  std::filesystem::path deep = root_.path();
  const size_t folder_length = PATH_MAX - 10;
  while (deep.string().size() + 4 + 201 < folder_length) deep /= std::string(200, 'd');
  // The 4 characters kept back are what TempFolder adds to TAV_ROOT, as the length assertion below
  // checks, and the 1 is the separator. The new size is size + 1 + (folder_length - size - 5) =
  // folder_length - 4, which becomes exactly folder_length once the 4 are added; with a PATH_MAX
  // of 4096 that is 4086.
  deep /= std::string(folder_length - deep.string().size() - 4 - 1, 'e');
  ScopedTavRoot tav_root(deep);
  const std::filesystem::path temp = std::wstring(platform::TempFolder());
  ASSERT_EQ(temp.string().size(), folder_length);
  EXPECT_EQ(std::filesystem::path(std::wstring(Wrapper::GetResponseFileName())),
            temp / "ServerDump1.xml");
}

TEST_F(ResponseFilesTest, FallsBackToAFixedNameWhenTheFolderTakesNoNewFile) {
  const std::filesystem::path temp = std::wstring(platform::TempFolder());
  FaultyFileSystem faulty;
  // One file creation inside temp fails. The count of 1 consumed and the empty folder show that
  // the fixed name is returned without that file being made.
  faulty.Fail(platform::FileOp::kCreateFile, "Permission denied", 1, temp.string());
  platform::ScopedFileSystem use(faulty);
  EXPECT_EQ(std::filesystem::path(std::wstring(Wrapper::GetResponseFileName())),
            temp / "ServerDump1.xml");
  EXPECT_EQ(faulty.failures(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(temp)) << "nothing was made";
}

TEST_F(ResponseFilesTest, CommunicationDumpSwitch) {
  constexpr wchar_t kKey[] = L"Software\\Mirat\\Product";
  struct Case {
    const char* name;
    const wchar_t* user;     // nullptr: no value
    const wchar_t* machine;  // nullptr: no value
    bool enabled;
  };
  // The prefix "Enabled" is 7 characters, so 7 + 252 = 259 is the longest value still read.
  const std::wstring longest = L"Enabled" + std::wstring(252, L'x');  // 259 characters
  const std::wstring too_long = longest + L"x";                      // 260 characters
  // The value must begin with "Enabled" in exactly that case. The user value wins over the machine
  // value, except when it is empty or 260 characters or longer; then the machine value is read.
  const Case kCases[] = {
      {"user Enabled", L"Enabled", nullptr, true},
      {"anything may follow", L"Enabled=yes please", nullptr, true},
      {"lower case", L"enabled", nullptr, false},
      {"other value", L"Disabled", nullptr, false},
      {"prefix missing a letter", L"Enable", nullptr, false},
      {"machine only", nullptr, L"Enabled", true},
      {"user hides machine", L"Disabled", L"Enabled", false},
      {"empty user value reads the machine's", L"", L"Enabled", true},
      {"259 characters read", longest.c_str(), nullptr, true},
      {"260 characters read the machine's", too_long.c_str(), L"Disabled", false},
      {"none at all", nullptr, nullptr, false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Both values are removed before every row, so no row inherits one from the row before.
    RegDeleteValueExisting(HKEY_CURRENT_USER, kKey, L"CommunicationDump");
    RegDeleteValueExisting(HKEY_LOCAL_MACHINE, kKey, L"CommunicationDump");
    if (row.user) {
      ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey, L"CommunicationDump", row.user));
    }
    if (row.machine) {
      ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kKey, L"CommunicationDump", row.machine));
    }
    WStringEx folder = L"untouched";
    EXPECT_EQ(Wrapper::IsCommunicationDumpEnabled(kKey, folder), row.enabled);
    // folder is written only when the dump is enabled, and then it holds TempFolder followed by
    // "/".
    EXPECT_EQ(folder, row.enabled ? platform::TempFolder() + L"/" : L"untouched");
  }
}

}  // namespace
}  // namespace MRTTAV::testing
