// The date limits of a message: "valid-from" and "valid-to", seconds since
// 1970-01-01 UTC. Pure functions of the text and of `now`.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace MRTTAV {

// The moment a time text names, or nothing when it imposes no limit (shorter
// than ten characters, absent). Only the first ten characters are read, as a
// decimal integer: leading white space and one sign allowed, reading stops at
// the first non-digit, no digits read as 0. A time in milliseconds (13 digits)
// therefore reads as its first ten digits, which are its seconds.
std::optional<int64_t> ReadConditionTime(std::wstring_view text);

// True when `valid_from` imposes no limit or lies before `now` (valid-from < now).
bool HasConditionStarted(std::wstring_view valid_from, int64_t now);
// True when `valid_to` imposes no limit or is not before `now` (valid-to >= now).
bool HasConditionNotExpired(std::wstring_view valid_to, int64_t now);

}  // namespace MRTTAV
