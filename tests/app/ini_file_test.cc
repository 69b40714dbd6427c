/*
 * Tests ReadInboxerIni against a table of file contents and against paths it must refuse to read.
 * Each case writes Inboxer.ini into bin under a fresh root and checks all six settings and the
 * warnings on a captured console. langdir starts at a preset, which tells an unread file, keeping
 * the preset, from an empty value, clearing it.
 */
#include "app/ini_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "app/inboxer_names.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

using ::MRTTAV::testing::TempRootTest;
using ::MRTTAV::testing::WriteFileBytes;

// Each refused key is printed after this prefix, lower-cased.
constexpr char kWarning[] = "Warning: Ignoring unexpected key in QELD.ini file - ";

// Expected settings: empty except langdir, so {} in a case means only the preset survives.
struct Settings {
  std::wstring dllname{};
  std::wstring registrykey{};
  std::wstring dtafilename{};
  std::wstring productid{};
  std::wstring langdir = L"/preset";
  std::wstring nlrdllname{};
};

class IniFileTest : public TempRootTest {
 protected:
  // Writes `content` as Inboxer.ini and reads it over settings whose langdir is
  // preset, as the driver presets it.
  bool Read(const std::string& content, InboxerIniSettings& settings, std::string& output) {
    WriteFileBytes(root_.path() / "bin" / "Inboxer.ini", content);
    settings.langdir = L"/preset";
    std::ostringstream out;
    ConsoleText console(out);
    bool read = ReadInboxerIni((root_.path() / "bin").wstring(), settings, console);
    output = out.str();
    return read;
  }
};

TEST_F(IniFileTest, Lines) {
  // 260 characters is refused and 259 kept; the two cases pin the limit.
  const std::string long_value(260, 'v');
  const std::string longest_value(259, 'v');
  struct Case {
    const char* name;
    std::string content;
    Settings want;
    std::string want_output;
  };
  const Case kCases[] = {
      {"equals sign first is skipped", "=x\n", {}, ""},
      {"line without equals sign is skipped", "dllname a.dll\n", {}, ""},
      {"empty lines are skipped", "\n\n\r\n", {}, ""},
      {"empty file", "", {}, ""},
      {"key is case-insensitive", "DllName=a.dll\n", {.dllname = L"a.dll"}, ""},
      {"leading blank makes another key",
       " DllName=a.dll\n",
       {},
       std::string(kWarning) + " dllname\n"},
      {"unknown key warns with the lower-cased key",
       "Colour=Red\ndllname=b.dll\n",
       {.dllname = L"b.dll"},
       std::string(kWarning) + "colour\n"},
      {"value is taken literally", "productid= 42 \n", {.productid = L" 42 "}, ""},
      {"value keeps further equals signs", "nlrdllname=a=b\n", {.nlrdllname = L"a=b"}, ""},
      {"CR of CR LF is removed",
       "registrykey=Software\\Acme\r\nlangdir=/opt/acme\r\n",
       {.registrykey = L"Software\\Acme", .langdir = L"/opt/acme"},
       ""},
      {"last line without line end", "dtafilename=data.dta", {.dtafilename = L"data.dta"}, ""},
      {"empty value empties the preset", "langdir=\n", {.langdir = L""}, ""},
      {"last value wins", "productid=1\nproductid=2\n", {.productid = L"2"}, ""},
      {"all six keys",
       "dllname=d\nregistrykey=r\ndtafilename=f\nproductid=p\nlangdir=l\nnlrdllname=n\n",
       {L"d", L"r", L"f", L"p", L"l", L"n"},
       ""},
      {"value of 259 characters is kept",
       "dllname=" + longest_value + "\n",
       {.dllname = std::wstring(259, L'v')},
       ""},
      {"value of 260 characters is refused whole",
       "dllname=short\nDllName=" + long_value + "\n",
       {.dllname = L"short"},
       std::string(kWarning) + "dllname\n"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    InboxerIniSettings settings;
    std::string output;
    ASSERT_TRUE(Read(row.content, settings, output));
    EXPECT_EQ(settings.dllname, row.want.dllname);
    EXPECT_EQ(settings.registrykey, row.want.registrykey);
    EXPECT_EQ(settings.dtafilename, row.want.dtafilename);
    EXPECT_EQ(settings.productid, row.want.productid);
    EXPECT_EQ(settings.langdir, row.want.langdir);
    EXPECT_EQ(settings.nlrdllname, row.want.nlrdllname);
    EXPECT_EQ(output, row.want_output);
  }
}

TEST_F(IniFileTest, MissingOrUnreadableFileIsNotRead) {
  struct Case {
    const char* name;
    std::filesystem::path folder;
  };
  std::filesystem::create_directories(root_.path() / "empty");
  std::filesystem::create_directories(root_.path() / "dir" / "Inboxer.ini");
  // A FIFO would hang a plain read for ever, a link to /dev/zero fill the memory.
  std::filesystem::create_directories(root_.path() / "fifo");
  ASSERT_EQ(mkfifo((root_.path() / "fifo" / "Inboxer.ini").c_str(), 0600), 0);
  std::filesystem::create_directories(root_.path() / "zero");
  std::filesystem::create_symlink("/dev/zero", root_.path() / "zero" / "Inboxer.ini");
  // A valid first line followed by kMaxIniFileBytes of filler exceeds the limit. The unchanged
  // settings show such a file is refused whole, not read in part.
  WriteFileBytes(root_.path() / "huge" / "Inboxer.ini",
                 "dllname=a.dll\n" + std::string(kMaxIniFileBytes, '#'));
  const Case kCases[] = {
      {"no file", root_.path() / "empty"},
      {"no folder", root_.path() / "missing"},
      {"a folder named like the file", root_.path() / "dir"},
      {"empty folder name", ""},
      {"a FIFO", root_.path() / "fifo"},
      {"a link to an endless device", root_.path() / "zero"},
      {"larger than any ini file of ours", root_.path() / "huge"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    InboxerIniSettings settings;
    settings.langdir = L"/preset";
    std::ostringstream out;
    ConsoleText console(out);
    EXPECT_FALSE(ReadInboxerIni(row.folder.wstring(), settings, console));
    // A refused file leaves the preset and prints nothing.
    EXPECT_EQ(settings.langdir, L"/preset");
    EXPECT_EQ(out.str(), "");
  }
}

// The sample shipped in examples/ must read cleanly.
TEST(IniFileSample, ReadsWithoutWarnings) {
  InboxerIniSettings settings;
  std::ostringstream out;
  ConsoleText console(out);
  // TAV_SOURCE_DIR comes from the build, so the test reads the checked-in sample itself.
  ASSERT_TRUE(ReadInboxerIni(WStringEx::FromUtf8(TAV_SOURCE_DIR "/examples"), settings, console));
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(settings.registrykey, L"SOFTWARE\\Mirat\\Inboxer");
  EXPECT_EQ(settings.productid, L"Inboxer");
}

}  // namespace
}  // namespace MRTTAV
