/*
 * Converts wide text to and from UTF-8, UTF-16LE and the locale's multibyte encoding, and maps the
 * case of single characters. The Unicode converters turn anything that is not a Unicode scalar
 * value into U+FFFD. The locale converters put '?' in place of what cannot be converted. Case
 * mapping uses ASCII rules below 0x80 and a cached C.UTF-8 locale above.
 */
#include "tav/platform/text.h"

#include <climits>
#include <clocale>
#include <cwchar>
#include <cwctype>
#include <locale.h>

namespace MRTTAV::platform {
namespace {

// U+FFFD, the replacement character, is written wherever a value cannot be encoded or decoded.
constexpr char32_t kReplacement = 0xFFFD;

// Surrogates D800–DFFF and values above 10FFFF are not scalar values, so none of them is ever
// encoded as they are.
bool IsValidScalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// A C.UTF-8 locale object for case mapping, so results do not depend on the
// locale the process happens to run in. Falls back to ASCII rules without it.
locale_t CaseLocale() {
  // Built once, on the first call, and never freed. The second name covers systems that spell the
  // locale that way. If both fail, the null is cached and case mapping stays ASCII-only.
  static locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

}  // namespace

// The converters write through a pointer into a string sized beforehand: they
// carry every content file and XML text, and appending byte by byte costs
// several times the conversion itself.

std::string WideToUtf8(std::wstring_view text) {
  // Mostly it is all ASCII: one byte each, copied in one tight loop.
  size_t ascii = 0;
  while (ascii < text.size() && static_cast<char32_t>(text[ascii]) < 0x80) ++ascii;
  // The first pass sizes the output so it is allocated once. Its lengths, including the
  // replacement of invalid values, must match the writing pass exactly, because that pass writes
  // through a raw pointer. For example, L"aé€" gives 1 + 2 + 3 = 6 bytes.
  size_t length = ascii;
  for (wchar_t wc : text.substr(ascii)) {
    char32_t c = static_cast<char32_t>(wc);
    if (!IsValidScalar(c)) c = kReplacement;
    length += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  std::string out(length, '\0');
  char* at = out.data();
  for (size_t i = 0; i < ascii; ++i) *at++ = static_cast<char>(text[i]);
  for (wchar_t wc : text.substr(ascii)) {
    char32_t c = static_cast<char32_t>(wc);
    if (!IsValidScalar(c)) c = kReplacement;
    // For é (U+00E9), which is below 0x800: 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F) =
    // 0xA9.
    if (c < 0x80) {
      *at++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *at++ = static_cast<char>(0xC0 | (c >> 6));
      *at++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *at++ = static_cast<char>(0xE0 | (c >> 12));
      *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *at++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *at++ = static_cast<char>(0xF0 | (c >> 18));
      *at++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *at++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring Utf8ToWide(std::string_view utf8) {
  // Never more characters than bytes.
  std::wstring out(utf8.size(), L'\0');
  wchar_t* at = out.data();
  size_t i = 0;
  const size_t n = utf8.size();
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      *at++ = static_cast<wchar_t>(b);
      ++i;
      continue;
    }
    int extra;
    char32_t c;
    char32_t min;
    // The lead byte sets the number of continuation bytes, its payload bits and the smallest code
    // point its length may carry. A stray continuation byte (80–BF) or F8–FF becomes one U+FFFD,
    // and the decoder moves on by one byte.
    if ((b & 0xE0) == 0xC0) {
      extra = 1, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, c = b & 0x07, min = 0x10000;
    } else {
      *at++ = static_cast<wchar_t>(kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      // A missing or non-continuation byte leaves j on that byte, so it is read again as a new
      // lead byte.
      if (j >= n || (static_cast<unsigned char>(utf8[j]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(utf8[j]) & 0x3F);
    }
    // c < min rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Such a sequence is
    // complete, so j is already past it and it becomes a single U+FFFD.
    if (!ok || c < min || !IsValidScalar(c)) {
      // A broken sequence resumes at the byte that broke it.
      *at++ = static_cast<wchar_t>(kReplacement);
      i = j;
      continue;
    }
    *at++ = static_cast<wchar_t>(c);
    i = j;
  }
  // Trims the buffer, which was sized one character per byte, to what was written.
  out.resize(static_cast<size_t>(at - out.data()));
  return out;
}

std::vector<uint8_t> WideToUtf16Le(std::wstring_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  auto put = [&out](uint16_t unit) {
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  };
  for (wchar_t wc : text) {
    char32_t c = static_cast<char32_t>(wc);
    if (!IsValidScalar(c)) c = kReplacement;
    if (c < 0x10000) {
      put(static_cast<uint16_t>(c));
    } else {
      // For U+1F600: 0x1F600 - 0x10000 = 0xF600. The high unit is D800 | 0x3D = D83D and the low
      // unit is DC00 | 0x200 = DE00.
      c -= 0x10000;
      put(static_cast<uint16_t>(0xD800 | (c >> 10)));
      put(static_cast<uint16_t>(0xDC00 | (c & 0x3FF)));
    }
  }
  return out;
}

std::wstring Utf16LeToWide(const uint8_t* data, size_t size) {
  std::wstring out;
  // A trailing odd byte is ignored.
  size_t units = size / 2;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    char32_t u = data[2 * i] | (data[2 * i + 1] << 8);
    // A high surrogate is combined only with a low surrogate that directly follows it. A lone
    // surrogate of either kind becomes U+FFFD below.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      char32_t v = data[2 * i + 2] | (data[2 * i + 3] << 8);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = kReplacement;
    out += static_cast<wchar_t>(u);
  }
  return out;
}

void UseEnvironmentLocale() {
  // Sets the process-wide LC_CTYPE, which WideToNarrow and NarrowToWide depend on. If the
  // environment names a locale that cannot be set, it falls back to "C".
  if (std::setlocale(LC_CTYPE, "") == nullptr) std::setlocale(LC_CTYPE, "C");
}

std::string WideToNarrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  std::mbstate_t state{};
  char buffer[MB_LEN_MAX];
  for (wchar_t c : text) {
    size_t n = std::wcrtomb(buffer, c, &state);
    // After a failed conversion the shift state is unspecified, so it is reset along with writing
    // '?'.
    if (n == static_cast<size_t>(-1)) {
      out += '?';
      state = std::mbstate_t{};
    } else {
      out.append(buffer, n);
    }
  }
  return out;
}

std::wstring NarrowToWide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  std::mbstate_t state{};
  size_t i = 0;
  while (i < text.size()) {
    wchar_t c;
    size_t n = std::mbrtowc(&c, text.data() + i, text.size() - i, &state);
    // -1 (invalid) and -2 (incomplete, since all the remaining bytes were offered) both give '?'
    // and skip one byte. Decoding then resumes at the next byte.
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      out += L'?';
      state = std::mbstate_t{};
      ++i;
    } else if (n == 0) {
      out += L'\0';
      ++i;
    } else {
      out += c;
      i += n;
    }
  }
  return out;
}

wchar_t ToLowerChar(wchar_t c) {
  // ASCII letters shift by 32 without a locale lookup. Other characters go through towlower_l, or
  // come back unchanged when no C.UTF-8 locale exists.
  if (c < 0x80) return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
  locale_t l = CaseLocale();
  return l == static_cast<locale_t>(0) ? c : static_cast<wchar_t>(towlower_l(c, l));
}

wchar_t ToUpperChar(wchar_t c) {
  if (c < 0x80) return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
  locale_t l = CaseLocale();
  return l == static_cast<locale_t>(0) ? c : static_cast<wchar_t>(towupper_l(c, l));
}

}  // namespace MRTTAV::platform
