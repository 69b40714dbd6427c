// Numbers written as decimal text in message documents and responses
// (`modified-timestamp`, `version`).
#pragma once

#include <cstdint>
#include <string_view>

namespace MRTTAV {

// Reads a decimal integer the way the C runtime's _wtoi64 does: white space at
// the start is skipped, one sign is allowed, digits are read up to the first
// other character. Text without digits reads as 0; a value beyond the 64-bit
// range reads as the nearest limit.
int64_t ReadDecimalInt64(std::wstring_view text);

// Whether the text is a decimal number and nothing else: one optional sign and 1
// to 18 digits (so that it never reaches the 64-bit limits), no white space.
bool IsPlainDecimal(std::wstring_view text);

}  // namespace MRTTAV
