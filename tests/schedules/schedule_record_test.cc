// The records and blobs byte for byte, and records built from words.
#include <gtest/gtest.h>

#include "framework/schedules/schedule_record.h"

namespace MRTTAV {
namespace {

// MakeScheduleRecord takes the limit unit before the limit, the reverse of the field order in
// ScheduleRecord.
TEST(ScheduleRecord, TheRetrievalDefaultByteForByte) {
  const ScheduleBlob blob = MakeScheduleRecord(1, kEveryNDaysAtStartup, 1, kLimitUnitCount, -1);
  // Every field is little-endian, and kLimitUnitCount is stored as 0.
  const ScheduleBlob expected = {16, 0, 0, 0,              // length, counting itself
                                 1, 0,                     // event
                                 1, 0,                     // kind
                                 1, 0,                     // interval
                                 0xff, 0xff, 0xff, 0xff,   // limit -1, at offset 6
                                 0, 0};                    // limit unit
  EXPECT_EQ(blob, expected);
  EXPECT_EQ(CheckScheduleBlob(blob), BlobCheck::kValid);
  const ScheduleRecord back = ScheduleBlobRecords(blob).at(0);
  // Reading the blob back gives the same fields, in ScheduleRecord order.
  EXPECT_EQ(back, (ScheduleRecord{1, kEveryNDaysAtStartup, 1, -1, kLimitUnitCount}));
  // Both -1 and 65535 mean no limit, while 0 is a real limit.
  EXPECT_FALSE(back.HasLimit());
  EXPECT_FALSE((ScheduleRecord{1, 0, 1, 65535, 0}).HasLimit());
  EXPECT_TRUE((ScheduleRecord{1, 0, 1, 0, 0}).HasLimit());
}

// ParseScheduleRecord takes an event number and six words, and the words may be in any case. A
// unit of days gives limit unit 1 and launches gives 0. A missing end rule means limit -1. A delay
// takes its value as the limit, with interval -1.
TEST(ScheduleRecord, ParsedFromWords) {
  struct Case {
    const char* name;
    const wchar_t* rule;
    const wchar_t* value;
    const wchar_t* unit;
    const wchar_t* end_rule;
    const wchar_t* end_value;
    const wchar_t* when;
    ScheduleRecord expected;
  } cases[] = {
      {"delay in launches", L"delay_for", L"5", L"launches", L"", L"", L"", {7, kDelay, -1, 5, 0}},
      {"delay in days, any case", L"DELAY_FOR", L"3", L"Days", L"", L"", L"",
       {7, kDelay, -1, 3, 1}},
      {"every 3 launches at startup", L"display_every", L"3", L"launches", L"", L"", L"startup",
       {7, kEveryNLaunchesAtStartup, 3, -1, 0}},
      {"every 2 launches at exit, 4 times", L"display_every", L"2", L"launches",
       L"end_after_count", L"4", L"exit", {7, kEveryNLaunchesAtExit, 2, 4, 0}},
      {"every 7 days at startup for 30 days", L"display_every", L"7", L"days", L"end_after_days",
       L"30", L"STARTUP", {7, kEveryNDaysAtStartup, 7, 30, 1}},
      {"every day at exit", L"display_every", L"1", L"days", L"", L"", L"exit",
       {7, kEveryNDaysAtExit, 1, -1, 0}},
      {"an unknown rule keeps the event only", L"show_once", L"1", L"days", L"", L"", L"exit",
       {7, 0, 0, 0, 0}},
      {"an unknown time keeps the event only", L"display_every", L"1", L"days", L"", L"", L"noon",
       {7, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScheduleBlob blob = ParseScheduleRecord(7, c.rule, c.value, c.unit, c.end_rule,
                                                  c.end_value, c.when);
    // Checks the size first, so a case of the wrong size stops before its record is read.
    ASSERT_EQ(blob.size(), kOneRecordBlobSize);
    EXPECT_EQ(ScheduleBlobRecords(blob).at(0), c.expected);
  }
}

}  // namespace
}  // namespace MRTTAV
