/*
 * Extends std::wstring with index-returning searches (-1 for not found), case folding through the
 * platform character functions, trimming, substrings, replacement, UTF-8 conversion and a
 * printf-like formatter. FormatArgs walks the pattern, parses each conversion into a Spec, and
 * hands it with the next argument to AppendArg, which renders the text and leaves width and
 * alignment to Pad. Arguments are taken strictly in order; a conversion past the end of the list
 * prints nothing but still uses up an argument slot.
 */
#include "tav/wstring_ex.h"

#include <cstdio>

#include "tav/platform/text.h"

namespace MRTTAV {
namespace {

// Only the six ASCII whitespace characters count; TrimLeft and TrimRight use this test, so other
// Unicode spaces are kept.
bool IsSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

// One conversion of a format pattern: "%-08.3d" and the like.
struct Spec {
  bool left = false;
  bool zero = false;
  int width = 0;
  // -1 means no precision was given; FormatArgs sets 0 as soon as it sees a '.', even with no
  // digits after it.
  int precision = -1;
  wchar_t conversion = 0;
};

// Pads `body` up to the width: left alignment wins over the zero flag, and zeros go after a
// leading sign. For "-42" at width 6: left gives "-42   ", zero-numeric gives "-00042", otherwise
// "   -42".
void Pad(std::wstring& out, std::wstring body, const Spec& spec, bool numeric) {
  // A width of 0 or any width not above the body length adds nothing.
  if (static_cast<int>(body.size()) >= spec.width) {
    out += body;
    return;
  }
  size_t fill = spec.width - body.size();
  if (spec.left) {
    out += body;
    out.append(fill, L' ');
  } else if (spec.zero && numeric) {
    size_t sign = (!body.empty() && (body[0] == L'-' || body[0] == L'+')) ? 1 : 0;
    body.insert(sign, fill, L'0');
    out += body;
  } else {
    out.append(fill, L' ');
    out += body;
  }
}

// Builds the digits from least significant up, inserting each at the front; the do-while makes 0
// give "0". For example, 255 in base 16 gives "ff", or "FF" with `upper`.
std::wstring Digits(uint64_t value, int base, bool upper) {
  const wchar_t* digits = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
  std::wstring text;
  do {
    text.insert(text.begin(), digits[value % base]);
    value /= base;
  } while (value != 0);
  return text;
}

// s, c and f are handled first; the integer conversions below take an argument of any numeric kind
// and convert it.
void AppendArg(std::wstring& out, const Spec& spec, const WStringEx::FormatArg& arg) {
  using Kind = WStringEx::FormatArg::Kind;
  switch (spec.conversion) {
    case L's': {
      std::wstring body;
      if (arg.kind == Kind::kText) {
        body.assign(arg.text);
      } else if (arg.kind == Kind::kSigned) {
        body = std::to_wstring(arg.s);
      } else if (arg.kind == Kind::kUnsigned) {
        body = std::to_wstring(arg.u);
      } else {
        body = std::to_wstring(arg.d);
      }
      // Precision truncates the text, numbers printed with %s included: "%.3s" of "abcdef" gives
      // "abc".
      if (spec.precision >= 0 && static_cast<int>(body.size()) > spec.precision) {
        body.resize(spec.precision);
      }
      Pad(out, body, spec, false);
      return;
    }
    case L'c': {
      // Empty text gives the NUL character; a number is cast straight to wchar_t.
      wchar_t c = arg.kind == Kind::kText ? (arg.text.empty() ? 0 : arg.text[0])
                                          : static_cast<wchar_t>(arg.kind == Kind::kSigned ? arg.s : arg.u);
      Pad(out, std::wstring(1, c), spec, false);
      return;
    }
    case L'f': {
      double value = arg.kind == Kind::kDouble     ? arg.d
                     : arg.kind == Kind::kSigned   ? static_cast<double>(arg.s)
                     : arg.kind == Kind::kUnsigned ? static_cast<double>(arg.u)
                                                   : 0.0;
      char buffer[64];
      // Formats narrow with a default precision of 6, then widens byte by byte.
      std::snprintf(buffer, sizeof buffer, "%.*f", spec.precision < 0 ? 6 : spec.precision, value);
      // Numeric, so zeros go after the sign: "%08.2f" of -3.5 gives "-3.50", then fill 3, so
      // "-0003.50".
      Pad(out, std::wstring(buffer, buffer + std::char_traits<char>::length(buffer)), spec, true);
      return;
    }
    default:
      break;
  }
  if (arg.kind == Kind::kText) {  // a text given for a number prints as text
    Pad(out, std::wstring(arg.text), spec, false);
    return;
  }
  // Both readings are computed up front; a double is truncated toward zero by the cast.
  int64_t as_signed = arg.kind == Kind::kSigned   ? arg.s
                      : arg.kind == Kind::kDouble ? static_cast<int64_t>(arg.d)
                                                  : static_cast<int64_t>(arg.u);
  uint64_t as_unsigned = arg.kind == Kind::kUnsigned ? arg.u
                         : arg.kind == Kind::kDouble ? static_cast<uint64_t>(arg.d)
                                                     : static_cast<uint64_t>(arg.s);
  std::wstring body;
  switch (spec.conversion) {
    case L'd':
    case L'i':
      // Negates through unsigned so INT64_MIN does not overflow.
      body = as_signed < 0 ? L"-" + Digits(0 - static_cast<uint64_t>(as_signed), 10, false)
                           : Digits(static_cast<uint64_t>(as_signed), 10, false);
      break;
    case L'u':
      // A negative 32-bit number prints as its unsigned 32-bit form, as printf does.
      if (arg.kind == Kind::kSigned && as_signed < 0 && as_signed >= INT32_MIN) {
        // For example, -1 prints as 4294967295; values below INT32_MIN keep their 64-bit form.
        as_unsigned = static_cast<uint32_t>(as_signed);
      }
      body = Digits(as_unsigned, 10, false);
      break;
    case L'x':
    case L'X':
      // Same 32-bit rule as %u: -1 gives "ffffffff".
      if (arg.kind == Kind::kSigned && as_signed < 0 && as_signed >= INT32_MIN) {
        as_unsigned = static_cast<uint32_t>(as_signed);
      }
      body = Digits(as_unsigned, 16, spec.conversion == L'X');
      break;
    default:
      // Any other conversion appends nothing.
      return;
  }
  // For integers, precision is a minimum digit count, with zeros after the minus: "%.4d" of -7
  // gives "-7", then 3 zeros at position 1, so "-0007".
  if (spec.precision >= 0 && static_cast<int>(body.size()) < spec.precision) {
    size_t sign = (!body.empty() && body[0] == L'-') ? 1 : 0;
    body.insert(sign, spec.precision - (body.size() - sign), L'0');
  }
  Pad(out, body, spec, true);
}

}  // namespace

// A negative start counts as 0; a start past the end finds nothing.
int WStringEx::Find(std::wstring_view what, int start) const {
  if (start < 0) start = 0;
  size_t pos = find(what.data(), static_cast<size_t>(start), what.size());
  return pos == npos ? -1 : static_cast<int>(pos);
}

int WStringEx::Find(wchar_t what, int start) const {
  if (start < 0) start = 0;
  size_t pos = find(what, static_cast<size_t>(start));
  return pos == npos ? -1 : static_cast<int>(pos);
}

int WStringEx::ReverseFind(wchar_t what) const {
  size_t pos = rfind(what);
  return pos == npos ? -1 : static_cast<int>(pos);
}

// Maps one character at a time, so the length never changes and no multi-character case forms
// appear.
WStringEx& WStringEx::MakeLower() {
  for (auto& c : *this) c = platform::ToLowerChar(c);
  return *this;
}

WStringEx& WStringEx::MakeUpper() {
  for (auto& c : *this) c = platform::ToUpperChar(c);
  return *this;
}

WStringEx WStringEx::Lower() const {
  WStringEx copy(*this);
  return copy.MakeLower();
}

WStringEx WStringEx::Upper() const {
  WStringEx copy(*this);
  return copy.MakeUpper();
}

// Lengths must match first; then characters are compared after lowering each one.
bool WStringEx::EqualsNoCase(std::wstring_view other) const {
  if (size() != other.size()) return false;
  for (size_t i = 0; i < size(); ++i) {
    if (platform::ToLowerChar((*this)[i]) != platform::ToLowerChar(other[i])) return false;
  }
  return true;
}

bool WStringEx::StartsWith(std::wstring_view prefix) const {
  return size() >= prefix.size() && compare(0, prefix.size(), prefix.data(), prefix.size()) == 0;
}

bool WStringEx::StartsWithNoCase(std::wstring_view prefix) const {
  // The size check keeps Left from returning a shorter string that could compare equal by
  // accident.
  return size() >= prefix.size() && Left(prefix.size()).EqualsNoCase(prefix);
}

// substr clamps `count`, so a count past the end gives the whole string.
WStringEx WStringEx::Left(size_t count) const { return WStringEx(substr(0, count)); }

WStringEx WStringEx::Mid(size_t start, size_t count) const {
  // Without this check, substr would throw for a start beyond the size; a start equal to the size
  // also gives empty.
  if (start >= size()) return WStringEx();
  return WStringEx(substr(start, count));
}

WStringEx& WStringEx::TrimLeft() {
  size_t i = 0;
  while (i < size() && IsSpace((*this)[i])) ++i;
  // One erase after counting, instead of shifting the string once per space.
  erase(0, i);
  return *this;
}

WStringEx& WStringEx::TrimRight() {
  size_t n = size();
  while (n > 0 && IsSpace((*this)[n - 1])) --n;
  resize(n);
  return *this;
}

WStringEx& WStringEx::Trim() { return TrimRight().TrimLeft(); }

WStringEx WStringEx::Trimmed() const {
  WStringEx copy(*this);
  return copy.Trim();
}

// An empty `from` returns 0; otherwise it would match at the same place forever. Matches are found
// left to right and never overlap, so replacing "aa" in "aaa" with "b" gives "ba" and count 1.
int WStringEx::Replace(std::wstring_view from, std::wstring_view to) {
  if (from.empty()) return 0;
  int count = 0;
  std::wstring result;
  size_t pos = 0;
  while (true) {
    size_t hit = find(from.data(), pos, from.size());
    if (hit == npos) break;
    result.append(*this, pos, hit - pos);
    result.append(to);
    // Searching continues in the original text past the match, so a replacement containing `from`
    // is never replaced again.
    pos = hit + from.size();
    ++count;
  }
  // With no match, the string is left untouched.
  if (count == 0) return 0;
  result.append(*this, pos, npos);
  assign(std::move(result));
  return count;
}

int WStringEx::Replace(wchar_t from, wchar_t to) {
  int count = 0;
  for (auto& c : *this) {
    if (c == from) {
      c = to;
      ++count;
    }
  }
  return count;
}

std::string WStringEx::ToUtf8() const { return platform::WideToUtf8(*this); }

WStringEx WStringEx::FromUtf8(std::string_view utf8) { return WStringEx(platform::Utf8ToWide(utf8)); }

// "%[flags][width][.precision][length]conv" is parsed here; anything unrecognised is copied as
// written.
WStringEx WStringEx::FormatArgs(std::wstring_view pattern, const std::vector<FormatArg>& args) {
  std::wstring out;
  out.reserve(pattern.size() + 16 * args.size());
  size_t next_arg = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    wchar_t c = pattern[i];
    if (c != L'%') {
      out += c;
      continue;
    }
    // The start of the conversion is kept so that an unusable one can be copied verbatim.
    size_t start = i++;
    // "%%" gives one '%' and uses no argument.
    if (i < pattern.size() && pattern[i] == L'%') {
      out += L'%';
      continue;
    }
    Spec spec;
    // Flags may repeat in any order; a '0' counts only here, so in "%-08d" it sets zero and 8
    // becomes the width.
    for (; i < pattern.size(); ++i) {
      if (pattern[i] == L'-') {
        spec.left = true;
      } else if (pattern[i] == L'0') {
        spec.zero = true;
      } else if (pattern[i] == L'+' || pattern[i] == L' ' || pattern[i] == L'#') {
        // accepted, no effect
      } else {
        break;
      }
    }
    while (i < pattern.size() && pattern[i] >= L'0' && pattern[i] <= L'9') {
      spec.width = spec.width * 10 + (pattern[i++] - L'0');
    }
    // A '.' with no digits gives precision 0.
    if (i < pattern.size() && pattern[i] == L'.') {
      spec.precision = 0;
      ++i;
      while (i < pattern.size() && pattern[i] >= L'0' && pattern[i] <= L'9') {
        spec.precision = spec.precision * 10 + (pattern[i++] - L'0');
      }
    }
    while (i < pattern.size()) {  // length modifiers: h, l, ll, z, I64
      if (pattern[i] == L'h' || pattern[i] == L'l' || pattern[i] == L'z' || pattern[i] == L'j') {
        ++i;
      } else if (pattern.substr(i, 3) == L"I64") {
        i += 3;
      } else {
        break;
      }
    }
    if (i >= pattern.size()) {  // a dangling '%' stays as written
      out.append(pattern.substr(start));
      break;
    }
    spec.conversion = pattern[i];
    // An unknown conversion is copied as written and uses no argument: "%5q" stays "%5q".
    if (std::wstring_view(L"sdiuxXfc").find(spec.conversion) == std::wstring_view::npos) {
      out.append(pattern.substr(start, i - start + 1));
      continue;
    }
    // A missing argument prints nothing, but the index still moves on.
    if (next_arg < args.size()) AppendArg(out, spec, args[next_arg]);
    ++next_arg;
  }
  return WStringEx(std::move(out));
}

}  // namespace MRTTAV
