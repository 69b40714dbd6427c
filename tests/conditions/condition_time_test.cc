// Reading the ten-character times of a message, and the limits they set.
#include "framework/conditions/condition_time.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace MRTTAV {
namespace {

// Each row pins what ReadConditionTime makes of a text. Under ten characters there is no limit.
// Otherwise only the first ten characters are read, as a signed decimal after leading blanks,
// stopping at the first non-digit. So "000000000123" is read as "0000000001", which is 1, and "-
// 12345678" stops at the blank and gives 0.
TEST(ConditionTime, ReadsFirstTenCharacters) {
  struct Case {
    const char* name;
    std::wstring text;
    std::optional<int64_t> expected;
  };
  const Case kCases[] = {
      {"absent", L"", std::nullopt},
      {"nine characters: no limit", L"170000000", std::nullopt},
      {"seconds", L"1700000000", 1700000000},
      {"milliseconds read as seconds", L"1700000000999", 1700000000},
      {"above 32 bits", L"9999999999", 9999999999},
      {"leading blanks", L"    123456", 123456},
      {"leading tab", L"\t000000042", 42},
      {"minus sign", L"-000000042", -42},
      {"plus sign", L"+000000042", 42},
      {"stops at first non-digit", L"12345x7890", 12345},
      {"digits past ten ignored", L"000000000123", 1},
      {"no digits reads 0", L"abcdefghij", 0},
      {"date text reads its year", L"2024-01-01T00:00:00Z", 2024},
      {"blank between sign and digits stops", L"- 12345678", 0},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadConditionTime(row.text), row.expected);
  }
}

// With kNow at 1700000000, the start check passes only for a time strictly before now, while the
// end check passes for now and anything later. A missing or short limit passes both. Unreadable
// text reads as 0, long past, so it has started but has also expired.
TEST(ConditionTime, LimitsAtTheBoundaries) {
  constexpr int64_t kNow = 1700000000;
  struct Case {
    const char* name;
    std::wstring text;
    bool started;      // as valid-from
    bool not_expired;  // as valid-to
  };
  const Case kCases[] = {
      {"now", L"1700000000", false, true},
      {"one second before now", L"1699999999", true, false},
      {"one second after now", L"1700000001", false, true},
      {"now in milliseconds", L"1700000000500", false, true},
      {"no limit", L"", true, true},
      {"short text: no limit", L"17", true, true},
      {"unreadable reads 0: long past", L"not a date", true, false},
  };
  // Each text is checked twice against the same time, once as a valid-from and once as a valid-to.
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(HasConditionStarted(row.text, kNow), row.started);
    EXPECT_EQ(HasConditionNotExpired(row.text, kNow), row.not_expired);
  }
}

}  // namespace
}  // namespace MRTTAV
