/*
 * Converts registry key names between typed text and KeyName values. ParseKeyName splits off the
 * root and maps its short or long name, in any case, to a hive. It then checks each path name
 * against the registry's length and depth limits. RootName, FullKeyName and SubKey build names
 * back from a KeyName, and IsValidValueName applies the same UTF-16 length count to value names.
 */
#include "tools/tavreg/key_name.h"

#include "tav/wstring_ex.h"

namespace MRTTAV::tavreg {
namespace {

size_t Utf16Length(std::wstring_view text) {
  size_t length = 0;
  // A character above 0xFFFF takes a surrogate pair in UTF-16, so it counts as two units against
  // the limits.
  for (wchar_t c : text) length += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
  return length;
}

}  // namespace

std::optional<KeyName> ParseKeyName(std::wstring_view text) {
  const size_t slash = text.find(L'\\');
  const WStringEx root(text.substr(0, slash));
  KeyName key;
  if (root.EqualsNoCase(kLocalMachineShort) || root.EqualsNoCase(kLocalMachineLong)) {
    key.hive = platform::Hive::kLocalMachine;
  } else if (root.EqualsNoCase(kCurrentUserShort) || root.EqualsNoCase(kCurrentUserLong)) {
    key.hive = platform::Hive::kCurrentUser;
  } else {
    return std::nullopt;
  }
  // A bare root gives an empty path, which IsRoot then reports.
  if (slash == std::wstring_view::npos) return key;

  std::wstring_view rest = text.substr(slash + 1);
  // Only one trailing backslash is dropped, and never a lone one: a rest of "a\" becomes "a",
  // while a rest of just "\" stays and fails below as empty names.
  if (rest.size() > 1 && rest.back() == L'\\') rest.remove_suffix(1);
  if (rest.find(L'\0') != std::wstring_view::npos) return std::nullopt;
  // Every name between backslashes must be there: "a\\b" names no key.
  if (!rest.empty()) {
    size_t start = 0;
    size_t depth = 0;
    for (;;) {
      const size_t end = rest.find(L'\\', start);
      // When end is npos, end - start still reaches past the text, so the last name runs to its
      // end.
      const std::wstring_view name = rest.substr(start, end - start);
      if (name.empty() || Utf16Length(name) > platform::kMaxKeyNameLength ||
          ++depth > platform::kMaxKeyDepth) {
        return std::nullopt;
      }
      if (end == std::wstring_view::npos) break;
      start = end + 1;
    }
  }
  key.path = std::wstring(rest);
  return key;
}

bool IsValidValueName(std::wstring_view name) {
  return name.find(L'\0') == std::wstring_view::npos &&
         Utf16Length(name) <= platform::kMaxValueNameLength;
}

std::wstring RootName(platform::Hive hive) {
  return hive == platform::Hive::kLocalMachine ? kLocalMachineLong : kCurrentUserLong;
}

std::wstring FullKeyName(const KeyName& key) {
  std::wstring name = RootName(key.hive);
  if (!key.path.empty()) name += L"\\" + key.path;
  return name;
}

KeyName SubKey(const KeyName& parent, const std::wstring& child) {
  KeyName key = parent;
  key.path = parent.path.empty() ? child : parent.path + L"\\" + child;
  return key;
}

}  // namespace MRTTAV::tavreg
