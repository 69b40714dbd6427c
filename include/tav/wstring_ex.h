// WStringEx: the framework's text value type.
//
// A std::wstring (UTF-32 on this platform) with the few helpers the framework
// leans on everywhere: case folding that does not depend on the process locale,
// search that answers -1 instead of npos, trimming, replace-all, and a
// type-safe printf-style Format for the fixed templates of the wire formats.
// Files, the registry, HTTP bodies and the console convert at their edges
// (ToUtf8 / FromUtf8 here, the rest in the platform layer).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace MRTTAV {

class WStringEx : public std::wstring {
 public:
  WStringEx() = default;
  WStringEx(const wchar_t* text) : std::wstring(text ? text : L"") {}  // NOLINT: implicit by design
  WStringEx(const wchar_t* text, size_t length) : std::wstring(text, length) {}
  WStringEx(const std::wstring& text) : std::wstring(text) {}          // NOLINT
  WStringEx(std::wstring&& text) : std::wstring(std::move(text)) {}    // NOLINT
  WStringEx(std::wstring_view text) : std::wstring(text) {}            // NOLINT
  WStringEx(size_t count, wchar_t c) : std::wstring(count, c) {}

  // Position of the first occurrence at or after `start`, or -1.
  int Find(std::wstring_view what, int start = 0) const;
  int Find(wchar_t what, int start = 0) const;
  // Position of the last occurrence, or -1.
  int ReverseFind(wchar_t what) const;

  // Lower/upper case by Unicode simple case mapping, independent of the locale.
  WStringEx& MakeLower();
  WStringEx& MakeUpper();
  WStringEx Lower() const;
  WStringEx Upper() const;
  bool EqualsNoCase(std::wstring_view other) const;
  bool StartsWith(std::wstring_view prefix) const;
  bool StartsWithNoCase(std::wstring_view prefix) const;

  WStringEx Left(size_t count) const;
  WStringEx Mid(size_t start, size_t count = npos) const;

  // Removes white space (blank, tab, CR, LF, VT, FF) at either end.
  WStringEx& Trim();
  WStringEx& TrimLeft();
  WStringEx& TrimRight();
  WStringEx Trimmed() const;

  // Replaces every non-overlapping occurrence, left to right; returns the count.
  int Replace(std::wstring_view from, std::wstring_view to);
  int Replace(wchar_t from, wchar_t to);

  std::string ToUtf8() const;
  static WStringEx FromUtf8(std::string_view utf8);

  // printf-style formatting that takes its arguments by type, so "%s" accepts
  // any text type and "%d" any integer. Supports %s %d %i %u %x %X %f %c %% with
  // flags '-' and '0', a width and a precision; length modifiers (l, ll, I64) are
  // accepted and ignored. A missing argument formats as nothing.
  template <typename... Args>
  static WStringEx Format(std::wstring_view pattern, const Args&... args);

  // One formatting argument; built implicitly from the supported types.
  struct FormatArg {
    enum class Kind { kSigned, kUnsigned, kDouble, kText } kind;
    int64_t s = 0;
    uint64_t u = 0;
    double d = 0;
    std::wstring_view text;

    template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> &&
                                               !std::is_same_v<T, wchar_t>, int> = 0>
    FormatArg(T v) : kind(Kind::kSigned), s(v) {}  // NOLINT
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T> &&
                                               !std::is_same_v<T, bool>, int> = 0>
    FormatArg(T v) : kind(Kind::kUnsigned), u(v) {}  // NOLINT
    FormatArg(bool v) : kind(Kind::kUnsigned), u(v ? 1 : 0) {}  // NOLINT
    FormatArg(double v) : kind(Kind::kDouble), d(v) {}          // NOLINT
    FormatArg(const wchar_t* v) : kind(Kind::kText), text(v ? v : L"") {}  // NOLINT
    FormatArg(const std::wstring& v) : kind(Kind::kText), text(v) {}       // NOLINT
    FormatArg(std::wstring_view v) : kind(Kind::kText), text(v) {}         // NOLINT
  };
  static WStringEx FormatArgs(std::wstring_view pattern, const std::vector<FormatArg>& args);
};

template <typename... Args>
WStringEx WStringEx::Format(std::wstring_view pattern, const Args&... args) {
  return FormatArgs(pattern, std::vector<FormatArg>{FormatArg(args)...});
}

using WStringList = std::vector<WStringEx>;

}  // namespace MRTTAV
