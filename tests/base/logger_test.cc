/*
 * Drives the process-wide static CTAVLogger in a temporary root, where log files go to root/tmp as
 * TAVLog<n>.txt and settings come from root/bin/tavlog.configure. Each test starts and ends with
 * ResetForTesting and points the settings folder at bin, so no state crosses tests. Initialize
 * chooses a slot, deletes the slot after it and writes the header. Later Log calls append entries
 * filtered by the configured level, and CTAVPerformanceLogger adds an elapsed-time line when it
 * leaves scope. WithoutTimes turns every stamp into TS so whole files can be compared.
 */
#include "tav/logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tav/registry.h"
#include "tav/platform/locations.h"
#include "tav/platform/text.h"
#include "tests/platform/probe/probe_client.h"
#include "tests/support/temp_root.h"
#include "tav/registry_names.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Time stamps replaced by "TS", so that whole files can be compared.
std::string WithoutTimes(const std::string& text) {
  // Matches stamps of the form dd/dd/dd dd:dd:dd, two digits per field.
  static const std::regex kStamp(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)");
  return std::regex_replace(text, kStamp, "TS");
}

// The header entry as tools that read logs by it expect it, ending with the
// module's line; the framework's version follows as an entry of its own.
std::string Header() {
  // 17 and 26 asterisks frame " New Log ". The module line is the running executable's path
  // converted to UTF-8.
  return "TS   \r\n\r\n" + std::string(17, '*') + " New Log " + std::string(26, '*') +
         "\r\n\r\nStart time: TS\r\n\r\nModule: " + platform::WideToUtf8(platform::ExecutablePath()) +
         "\r\n\r\nTS   TAV version: " TAV_VERSION "\r\n";
}

class LoggerTest : public testing::TempRootTest {
 protected:
  // The reset comes first so nothing from an earlier test survives. The folders exist before the
  // settings folder is handed to the logger.
  void SetUp() override {
    CTAVLogger::ResetForTesting();
    settings_ = root_.path() / "bin";
    fs::create_directories(settings_);
    fs::create_directories(root_.path() / "tmp");
    CTAVLogger::SetSettingsFolderForTesting(settings_.wstring());
  }
  void TearDown() override { CTAVLogger::ResetForTesting(); }

  // Slot n is root/tmp/TAVLog<n>.txt. Slots reports which of slots 0 to 5 exist.
  fs::path Slot(int slot) const {
    return root_.path() / "tmp" / ("TAVLog" + std::to_string(slot) + ".txt");
  }
  std::string LogText(int slot = 0) const { return WithoutTimes(ReadFileBytes(Slot(slot))); }
  std::set<int> Slots() const {
    std::set<int> slots;
    for (int slot = 0; slot <= 5; ++slot) {
      if (fs::exists(Slot(slot))) slots.insert(slot);
    }
    return slots;
  }
  void WriteSettings(const std::string& text) const {
    WriteFileBytes(settings_ / "tavlog.configure", text);
  }

  fs::path settings_;
};

TEST_F(LoggerTest, SlotRotation) {
  struct Case {
    const char* name;
    std::set<int> existing;
    int written;
    std::set<int> after;
  };
  // The first free slot among 0 to 3 is written and the slot after it deleted. With {0,2}, slot 1
  // is written and slot 2 goes. With {0,1,2,4}, slot 3 is written and slot 4 goes. When 0 to 3 all
  // exist, slot 0 is appended to and slot 1 deleted, and slot 4 is left.
  const Case kCases[] = {
      {"no log files: slot 0, slot 1 deleted if there", {}, 0, {0}},
      {"slot 0 taken", {0}, 1, {0, 1}},
      {"a gap at 1: slot 2 goes", {0, 2}, 1, {0, 1}},
      {"slot 3: TAVLog4.txt goes, not TAVLog0.txt", {0, 1, 2, 4}, 3, {0, 1, 2, 3}},
      {"all four: append to 0, delete 1", {0, 1, 2, 3}, 0, {0, 2, 3}},
      {"all five: append to 0, delete 1", {0, 1, 2, 3, 4}, 0, {0, 2, 3, 4}},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    // Each row resets and re-points the logger so that Initialize chooses a slot afresh.
    CTAVLogger::ResetForTesting();
    CTAVLogger::SetSettingsFolderForTesting(settings_.wstring());
    for (int slot = 0; slot <= 5; ++slot) fs::remove(Slot(slot));
    for (int slot : row.existing) WriteFileBytes(Slot(slot), "old " + std::to_string(slot) + "\r\n");

    EXPECT_TRUE(CTAVLogger::Initialize());
    EXPECT_EQ(CTAVLogger::GetLogFilePath(), Slot(row.written).wstring());
    EXPECT_EQ(Slots(), row.after);
    // A slot that already existed keeps its old text, with the header appended after it.
    const std::string before = row.existing.count(row.written) ? "old " + std::to_string(row.written) + "\r\n" : "";
    EXPECT_EQ(LogText(row.written), before + Header());
  }
}

TEST_F(LoggerTest, EntriesAreAppendedWithStampAndCrLf) {
  CTAVLogger::Initialize();
  CTAVLogger::Log(L"Message Retrieval Success", 0);
  // The embedded null ends the entry at "cut", and the null pointer adds no entry at all.
  CTAVLogger::Log(std::wstring(L"cut\0here", 8), 0);
  CTAVLogger::Log(static_cast<const wchar_t*>(nullptr), 0);
  CTAVLogger::Log(L"Message cache switched", 0);
  EXPECT_EQ(LogText(), Header() + "TS   Message Retrieval Success\r\nTS   cut\r\nTS   Message cache switched\r\n");
  const std::string raw = ReadFileBytes(Slot(0));
  // The raw file shows the real stamp: two-digit fields, three spaces, the text, then CR LF at the
  // very end.
  EXPECT_TRUE(std::regex_search(raw, std::regex(R"(\r\n\d\d/\d\d/\d\d \d\d:\d\d:\d\d   Message cache switched\r\n$)")));
}

TEST_F(LoggerTest, DisableLog) {
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> data;
    bool disabled;
  };
  // Logging is off only for the value 1 stored as a DWORD or as exactly four binary bytes. Eight
  // bytes, or the text "1", leave it on.
  const Case kCases[] = {
      {"DWORD 1", REG_DWORD, {1, 0, 0, 0}, true},
      {"4-byte binary 1", REG_BINARY, {1, 0, 0, 0}, true},
      {"DWORD 0", REG_DWORD, {0, 0, 0, 0}, false},
      {"DWORD 2", REG_DWORD, {2, 0, 0, 0}, false},
      {"8-byte binary 1", REG_BINARY, {1, 0, 0, 0, 0, 0, 0, 0}, false},
      {"text 1", REG_SZ, {}, false},
  };
  WriteSettings("[logging setting]\r\nLoggingLevel=2\r\n");
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    CTAVLogger::ResetForTesting();
    CTAVLogger::SetSettingsFolderForTesting(settings_.wstring());
    for (int slot = 0; slot <= 5; ++slot) fs::remove(Slot(slot));
    WriteFileBytes(Slot(0), "zero");
    WriteFileBytes(Slot(2), "two");
    // The value is removed first so that each row sees only its own type.
    RegDeleteValueExisting(HKEY_LOCAL_MACHINE, kLogRegistryKey, kDisableLogValue);
    if (row.type == REG_DWORD) {
      ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, kLogRegistryKey, kDisableLogValue, row.data[0]));
    } else if (row.type == REG_BINARY) {
      ASSERT_TRUE(RegWriteBytes(HKEY_LOCAL_MACHINE, kLogRegistryKey, kDisableLogValue, row.data.data(),
                                static_cast<uint32_t>(row.data.size())));
    } else {
      ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kLogRegistryKey, kDisableLogValue, L"1"));
    }

    // Initialize still reports success when logging is disabled.
    EXPECT_TRUE(CTAVLogger::Initialize());
    CTAVLogger::Log(L"a line", 0);
    if (row.disabled) {
      EXPECT_EQ(Slots(), (std::set<int>{0, 2})) << "nothing created or deleted";
      EXPECT_EQ(ReadFileBytes(Slot(0)), "zero");
      EXPECT_EQ(CTAVLogger::GetLoggingLevel(), 0) << "the settings file is not read";
      EXPECT_EQ(CTAVLogger::GetLogFilePath(), L"");
    } else {
      // When logging is on, slot 0 is taken, so slot 1 is written and slot 2 deleted.
      EXPECT_EQ(Slots(), (std::set<int>{0, 1})) << "slot 1 written, slot 2 deleted";
      EXPECT_EQ(LogText(1), Header() + "TS   a line\r\n");
      EXPECT_EQ(CTAVLogger::GetLoggingLevel(), 2);
    }
  }
}

TEST_F(LoggerTest, LoggingLevelTwoWritesWindowTracesButNoServerText) {
  WriteSettings("[Logging Setting]\r\nloggingLevel = 2\r\n");
  CTAVLogger::Initialize();
  EXPECT_EQ(CTAVLogger::GetLoggingLevel(), 2);
  // At level 2, entries of levels 2 and 1 are written and those of levels 3 and 4 are dropped. The
  // leading space of the first entry is kept.
  CTAVLogger::Log(L" CTAVHTMLDialog::DoModal - started", 2);
  CTAVLogger::Log(L"<response>", 4);
  CTAVLogger::Log(L"condition trace", 1);
  CTAVLogger::Log(L"unused level", 3);
  EXPECT_EQ(LogText(), Header() + "TS    CTAVHTMLDialog::DoModal - started\r\nTS   condition trace\r\n");
}

TEST_F(LoggerTest, DefaultLevelWritesLevelZeroOnly) {
  CTAVLogger::Initialize();
  EXPECT_EQ(CTAVLogger::GetLoggingLevel(), 0);
  EXPECT_TRUE(CTAVLogger::IsPerformanceLogOn());
  CTAVLogger::Log(L"trace", 1);
  CTAVLogger::Log(L"error", 0);
  EXPECT_EQ(LogText(), Header() + "TS   error\r\n");
}

TEST_F(LoggerTest, NegativeLevelWritesNothingNotEvenTheHeader) {
  WriteSettings("[logging setting]\nLoggingLevel=-1\n");
  CTAVLogger::Initialize();
  CTAVLogger::Log(L"error", 0);
  // A negative level writes no header and no entry, so slot 0 reads as empty.
  EXPECT_EQ(ReadFileBytes(Slot(0)), "");
}

TEST_F(LoggerTest, PerformanceLogOffKeepsTheOtherLines) {
  WriteSettings("[logging setting]\r\nPerformanceLog=0\r\n");
  CTAVLogger::Initialize();
  EXPECT_FALSE(CTAVLogger::IsPerformanceLogOn());
  { CTAVPerformanceLogger timer(L"MS::Init"); }
  CTAVLogger::Log(L"Message Retrieval Success", 0);
  EXPECT_EQ(LogText(), Header() + "TS   Message Retrieval Success\r\n");
}

LogClockTime SteppingClock() {
  // The timer's start, then its end 125 milliseconds later across a second.
  static int calls = 0;
  // Odd calls return the start, 875 ms into a second, and even calls return the next whole second.
  // So end minus start is 1000 - 875 = 125 ms.
  return ++calls % 2 == 1 ? LogClockTime{1700000000, 875} : LogClockTime{1700000001, 0};
}

TEST_F(LoggerTest, TimerWritesItsElapsedTime) {
  CTAVLogger::Initialize();
  // The timer reads this clock once at its start and once at its end, giving the 0.125 seconds
  // traced in SteppingClock.
  SetPerformanceClockForTesting(SteppingClock);
  { CTAVPerformanceLogger timer(L"MD"); }
  EXPECT_EQ(LogText(), Header() + "TS   MD elapsed time: 0.125 seconds\r\n");
}

TEST_F(LoggerTest, NothingBeforeInitializationAndOneHeaderOnly) {
  CTAVLogger::Log(L"too early", 0);
  { CTAVPerformanceLogger timer(L"MS::Init"); }
  // Before Initialize, neither a log call nor a timer creates any log file.
  EXPECT_TRUE(Slots().empty());
  EXPECT_TRUE(CTAVLogger::Initialize());
  // A second Initialize also succeeds but writes no second header.
  EXPECT_TRUE(CTAVLogger::Initialize());
  CTAVLogger::Log(L"in time", 0);
  EXPECT_EQ(LogText(), Header() + "TS   in time\r\n");
}

TEST_F(LoggerTest, AnEntryThatMeetsAnotherWriterIsDropped) {
  CTAVLogger::Initialize();
  // While the probe holds slot 0, an entry is dropped rather than waited for. After the release,
  // later entries are appended again.
  testing::ProbeProcess probe({"hold-file", Slot(0).string()});
  ASSERT_EQ(probe.ReadLine(), "held");
  CTAVLogger::Log(L"dropped", 0);
  EXPECT_EQ(probe.Release(), 0);
  CTAVLogger::Log(L"kept", 0);
  EXPECT_EQ(LogText(), Header() + "TS   kept\r\n");
}

TEST_F(LoggerTest, NoTemporaryFolderMeansNoLog) {
  fs::remove_all(root_.path() / "tmp");
  // A file where tmp should be leaves no folder for logs. Initialize still succeeds, with an empty
  // log path, and Log leaves that file untouched.
  WriteFileBytes(root_.path() / "tmp", "a file where the folder should be");
  EXPECT_TRUE(CTAVLogger::Initialize());
  EXPECT_EQ(CTAVLogger::GetLogFilePath(), L"");
  CTAVLogger::Log(L"line", 0);
  EXPECT_EQ(ReadFileBytes(root_.path() / "tmp"), "a file where the folder should be");
}

TEST(PerformanceLine, FormatAndBound) {
  const std::wstring kSuffix = L" elapsed time: 0.125 seconds";
  // A label of capacity - 1 - suffix length fills the line exactly, leaving room for the
  // terminator. Three more characters are cut from the label, not from the suffix.
  const std::wstring fitting(kPerformanceLineCapacity - 1 - kSuffix.size(), L'f');
  struct Case {
    const char* name;
    std::wstring label;
    LogClockTime start;
    LogClockTime end;
    std::wstring expected;
  };
  // The seconds row runs from 1000.000 to 1002.500, giving 2.500. The label is copied as text, so
  // its percent signs are never taken as formats.
  const Case kCases[] = {
      {"MD", L"MD", {1000, 875}, {1001, 0}, L"MD" + kSuffix},
      {"seconds", L"MS::Init", {1000, 0}, {1002, 500}, L"MS::Init elapsed time: 2.500 seconds"},
      {"no time", L"CIMSGD", {5, 5}, {5, 5}, L"CIMSGD elapsed time: 0.000 seconds"},
      {"percent signs are text", L"100%d%s", {5, 0}, {5, 1}, L"100%d%s elapsed time: 0.001 seconds"},
      {"a label that just fits", fitting, {1000, 875}, {1001, 0}, fitting + kSuffix},
      {"a longer label is cut", fitting + L"XYZ", {1000, 875}, {1001, 0}, fitting + kSuffix},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    const WStringEx text = FormatElapsedTimeText(row.label, row.start, row.end);
    EXPECT_EQ(text, row.expected);
    EXPECT_LT(text.size(), kPerformanceLineCapacity);
  }
}

}  // namespace
}  // namespace MRTTAV
