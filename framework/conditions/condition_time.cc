/*
 * Reads a message's time limits from their attribute text and compares them with a given moment;
 * ReadConditionTime yields an optional number, and both checks treat an absent number as no limit.
 */
#include "framework/conditions/condition_time.h"

#include "framework/conditions/condition_names.h"

namespace MRTTAV {
namespace {

bool IsLeadingSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

}  // namespace

std::optional<int64_t> ReadConditionTime(std::wstring_view text) {
  if (text.size() < kConditionTimeLength) return std::nullopt;
  text = text.substr(0, kConditionTimeLength);
  size_t i = 0;
  while (i < text.size() && IsLeadingSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
    negative = text[i] == L'-';
    ++i;
  }
  // At most ten digits: no overflow in 64 bits.
  int64_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
  }
  // Example: "  -42abcdef" keeps "  -42abcde", skips two blanks, takes the minus, reads 42, stops
  // at 'a' and gives -42; a sign with no digits gives 0.
  return negative ? -value : value;
}

bool HasConditionStarted(std::wstring_view valid_from, int64_t now) {
  const std::optional<int64_t> from = ReadConditionTime(valid_from);
  // Strictly before: a valid-from equal to now has not started yet.
  return !from || *from < now;
}

bool HasConditionNotExpired(std::wstring_view valid_to, int64_t now) {
  const std::optional<int64_t> to = ReadConditionTime(valid_to);
  return !to || *to >= now;
}

}  // namespace MRTTAV
