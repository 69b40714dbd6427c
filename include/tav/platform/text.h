// Text conversion between the framework's wide text (UTF-32 std::wstring) and the
// encodings at the edges: UTF-8 (files, HTTP bodies), UTF-16LE (registry data) and
// the locale's narrow encoding (console, log, plug-in libraries).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace MRTTAV::platform {

// Invalid code points (surrogates, values above U+10FFFF) become U+FFFD.
std::string WideToUtf8(std::wstring_view text);
// Malformed sequences become U+FFFD; never fails.
std::wstring Utf8ToWide(std::string_view utf8);

// UTF-16LE bytes without terminator, as the Windows registry stores text.
std::vector<uint8_t> WideToUtf16Le(std::wstring_view text);
// Reads UTF-16LE bytes; an odd trailing byte is ignored, unpaired surrogates become U+FFFD.
std::wstring Utf16LeToWide(const uint8_t* data, size_t size);

// The narrow encoding of the process locale (LC_CTYPE). Programs call
// UseEnvironmentLocale() once at start; until then the "C" locale applies and
// characters outside ASCII are written as '?'.
void UseEnvironmentLocale();
std::string WideToNarrow(std::wstring_view text);
std::wstring NarrowToWide(std::string_view text);

// Unicode simple case mapping, the same in every process whatever its locale.
wchar_t ToLowerChar(wchar_t c);
wchar_t ToUpperChar(wchar_t c);

}  // namespace MRTTAV::platform
