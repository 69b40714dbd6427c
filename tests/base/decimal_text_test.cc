// Decimal text in message documents and responses reads as the runtime reads it.
#include "framework/base/decimal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <string>

namespace MRTTAV {
namespace {

TEST(DecimalText, ReadsLikeTheRuntime) {
  struct Case {
    const wchar_t* text;
    int64_t want;
  } const kCases[] = {
      {L"101", 101},
      {L"  -7", -7},
      {L"+12abc", 12},
      {L"abc", 0},
      {L"", 0},
      {L"9223372036854775807", INT64_MAX},
      {L"9223372036854775808", INT64_MAX},
      {L"-9223372036854775808", INT64_MIN},
      {L"-99999999999999999999", INT64_MIN},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(std::string(row.text, row.text + wcslen(row.text)));
    EXPECT_EQ(ReadDecimalInt64(row.text), row.want);
  }
}

}  // namespace
}  // namespace MRTTAV
