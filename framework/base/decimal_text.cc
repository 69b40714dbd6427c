/*
 * Parses decimal text leniently, clamping values beyond the 64-bit range to the nearest limit, and
 * separately checks strictly for a bare signed number of at most 18 digits.
 */
#include "framework/base/decimal_text.h"

#include <limits>

namespace MRTTAV {

int64_t ReadDecimalInt64(std::wstring_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  // Accumulate as a negative number, whose range holds the smallest value too.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    const int digit = text[i] - L'0';
    // Stops before value * 10 - digit drops below kMin; with digit 9 the bound truncates to
    // -922337203685477579, so -922337203685477580 overflows. Later digits keep skipping.
    if (value < (kMin + digit) / 10) {
      overflow = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (overflow) return negative ? kMin : std::numeric_limits<int64_t>::max();
  if (negative) return value;
  // An unsigned "9223372036854775808" reaches kMin, whose negation would overflow, so it clamps to
  // the maximum.
  return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

bool IsPlainDecimal(std::wstring_view text) {
  constexpr size_t kMaxDigits = 18;
  if (!text.empty() && (text[0] == L'+' || text[0] == L'-')) text.remove_prefix(1);
  if (text.empty() || text.size() > kMaxDigits) return false;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

}  // namespace MRTTAV
