/*
 * Checks GetPrivateProfileInt and ReadLogSettings against one settings file, tavlog.configure,
 * rewritten under a temporary root for each case. The table fixes the parsing rules: section and
 * key names match regardless of case and surrounding blanks, and a sign and the leading digits are
 * read. It also covers quotes, comment lines, the first match winning, and files that start with a
 * byte-order mark. ReadLogSettings takes the folder rather than the file. When the file is absent
 * it gives performance logging on and level 0.
 */
#include "framework/base/log_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

// Builds UTF-16 little-endian bytes after the FF FE mark, each code unit as its low byte then its
// high byte. For example, '[' (0x5B) becomes 5B 00.
std::string Utf16WithMark(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xff);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

class LogSettingsTest : public testing::TempRootTest {
 protected:
  // Overwrites the one settings file on every call and returns its path.
  WStringEx Write(const std::string& bytes) {
    testing::WriteFileBytes(root_.path() / "tavlog.configure", bytes);
    return root_.wstr() + L"/tavlog.configure";
  }
};

TEST_F(LogSettingsTest, ReadsIntegersAsThePrivateProfileFunctionsDo) {
  struct Case {
    const char* name;
    std::string file;
    int expected;  // for [logging setting] LoggingLevel, default 9
  };
  const Case kCases[] = {
      {"plain", "[logging setting]\r\nLoggingLevel=2\r\n", 2},
      {"names in other case", "[LOGGING SETTING]\nlogginglevel=4\n", 4},
      {"blanks around", "  [ logging setting ]  \n  LoggingLevel  =  1  \n", 1},
      {"sign", "[logging setting]\nLoggingLevel=-3\n", -3},
      {"plus sign", "[logging setting]\nLoggingLevel=+5\n", 5},
      {"leading digits only", "[logging setting]\nLoggingLevel=12abc\n", 12},
      {"no digits", "[logging setting]\nLoggingLevel=abc\n", 0},
      {"quoted", "[logging setting]\nLoggingLevel=\"3\"\n", 3},
      {"empty value", "[logging setting]\nLoggingLevel=\n", 9},
      {"key missing", "[logging setting]\nPerformanceLog=0\n", 9},
      {"key in another section", "[other]\nLoggingLevel=2\n[logging setting]\nx=1\n", 9},
      {"first of two sections with the key", "[logging setting]\nLoggingLevel=2\n[logging setting]\nLoggingLevel=3\n", 2},
      {"first of two keys", "[logging setting]\nLoggingLevel=2\nLoggingLevel=3\n", 2},
      {"comment line", "[logging setting]\n;LoggingLevel=2\n", 9},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[logging setting]\nLoggingLevel=4\n", 4},
      {"UTF-16 with byte-order mark", Utf16WithMark(u"[logging setting]\r\nLoggingLevel=2\r\n"), 2},
      {"no final line end", "[logging setting]\nLoggingLevel=7", 7},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    // An empty value gives the default 9, while text with no digits gives 0. The default stands in
    // only when the value is missing or empty.
    EXPECT_EQ(GetPrivateProfileInt(kLogSettingsSection, kLoggingLevelKey, 9, Write(row.file)), row.expected);
  }
  // A file that does not exist yields the default.
  EXPECT_EQ(GetPrivateProfileInt(kLogSettingsSection, kLoggingLevelKey, 9, root_.wstr() + L"/none"), 9);
}

TEST_F(LogSettingsTest, SettingsAndTheirDefaults) {
  LogSettings missing = ReadLogSettings(root_.wstr());
  EXPECT_TRUE(missing.performance_log);
  EXPECT_EQ(missing.logging_level, 0);
  Write("[logging setting]\nPerformanceLog=0\n");
  EXPECT_FALSE(ReadLogSettings(root_.wstr()).performance_log);
  Write("[logging setting]\nPerformanceLog=2\nLoggingLevel=4\n");
  // PerformanceLog counts as on for any non-zero value, so 2 is on and only 0 is off.
  EXPECT_TRUE(ReadLogSettings(root_.wstr()).performance_log);
  EXPECT_EQ(ReadLogSettings(root_.wstr()).logging_level, 4);
  // An empty folder name gives the default level 0.
  EXPECT_EQ(ReadLogSettings(L"").logging_level, 0);
}

}  // namespace
}  // namespace MRTTAV
