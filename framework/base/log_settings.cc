/*
 * Reads integers from ini-style text the way Windows' private-profile reader does, and uses that
 * for the log's settings file. GetPrivateProfileInt reads the whole file, Decode turns its bytes
 * into wide text, FindValue scans it line by line for the key in the matching section, and
 * Unquoted and LeadingNumber turn the value's text into a number. A file that cannot be read, a
 * missing section or key, and an empty value all give the caller's default.
 */
#include "framework/base/log_settings.h"

#include <optional>
#include <string>

#include "tav/platform/files.h"
#include "tav/platform/text.h"
#include "framework/names/file_names.h"

namespace MRTTAV {
namespace {

// Carriage return counts as a blank, so the lines of a CRLF file end cleanly when the text is
// split at line feeds.
constexpr wchar_t kBlanks[] = L" \t\r";

std::wstring Decode(const std::string& bytes) {
  // A UTF-16LE byte-order mark is skipped before conversion; text with neither mark is read as
  // UTF-8.
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
      static_cast<uint8_t>(bytes[1]) == 0xFE) {
    return platform::Utf16LeToWide(reinterpret_cast<const uint8_t*>(bytes.data()) + 2,
                                   bytes.size() - 2);
  }
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return platform::Utf8ToWide(bytes.substr(3));
  return platform::Utf8ToWide(bytes);
}

WStringEx Trim(std::wstring_view text) {
  size_t start = text.find_first_not_of(kBlanks);
  if (start == std::wstring_view::npos) return {};
  size_t end = text.find_last_not_of(kBlanks);
  return WStringEx(text.substr(start, end - start + 1));
}

// The value of `key` in the first section named `section` that has it.
std::optional<WStringEx> FindValue(std::wstring_view content, const WStringEx& section,
                                   const WStringEx& key) {
  bool in_section = false;
  size_t start = 0;
  // The loop runs once past the last line feed, so a final line without one is still read. Each
  // section header sets in_section for the lines after it, so a later section with the same name
  // is searched too.
  while (start <= content.size()) {
    size_t end = content.find(L'\n', start);
    if (end == std::wstring_view::npos) end = content.size();
    WStringEx line = Trim(content.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line[0] == L'[') {
      size_t close = line.find(L']');
      in_section = Trim(line.substr(1, close == std::wstring::npos ? close : close - 1))
                       .EqualsNoCase(section);
      continue;
    }
    size_t equals = line.find(L'=');
    // An empty line has no '=', so this test ends before line[0] is read; lines starting with ';'
    // are comments.
    if (!in_section || equals == std::wstring::npos || line[0] == L';') continue;
    if (Trim(line.substr(0, equals)).EqualsNoCase(key)) return Trim(line.substr(equals + 1));
  }
  return std::nullopt;
}

WStringEx Unquoted(const WStringEx& value) {
  if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0]) {
    return value.Mid(1, value.size() - 2);
  }
  return value;
}

// The leading decimal number, wrapping around as the Windows reader does.
int LeadingNumber(const WStringEx& text) {
  // Example: "-5" gives 0u - 5 = 4294967291, which casts back to -5. "4294967301" wraps to 5, and
  // "+x" or "abc" gives 0.
  size_t i = text.find_first_not_of(L" \t");
  if (i == std::wstring::npos) return 0;
  bool negative = false;
  if (text[i] == L'+' || text[i] == L'-') negative = text[i++] == L'-';
  uint32_t number = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    number = number * 10 + static_cast<uint32_t>(text[i] - L'0');
  }
  return static_cast<int>(negative ? 0u - number : number);
}

}  // namespace

int GetPrivateProfileInt(const WStringEx& section, const WStringEx& key, int default_value,
                         const WStringEx& file) {
  std::string bytes;
  if (!platform::ReadWholeFile(file, &bytes).ok()) return default_value;
  std::optional<WStringEx> value = FindValue(Decode(bytes), section, key);
  if (!value) return default_value;
  WStringEx text = Unquoted(*value);
  return text.empty() ? default_value : LeadingNumber(text);
}

LogSettings ReadLogSettings(const WStringEx& folder) {
  LogSettings settings;
  if (folder.empty()) return settings;
  const WStringEx file = folder + L"/" + kLogSettingsFileName;
  settings.performance_log =
      GetPrivateProfileInt(kLogSettingsSection, kPerformanceLogKey, 1, file) != 0;
  settings.logging_level = GetPrivateProfileInt(kLogSettingsSection, kLoggingLevelKey, 0, file);
  return settings;
}

}  // namespace MRTTAV
