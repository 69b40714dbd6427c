#include "app/ini_file.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/inboxer_names.h"
#include "framework/platform/text.h"

namespace MRTTAV {
namespace {

constexpr wchar_t kUnexpectedKeyWarning[] = L"Warning: Ignoring unexpected key in QELD.ini file - ";

WStringEx* SettingForKey(const WStringEx& key, InboxerIniSettings& settings) {
  if (key == kIniKeyDllName) return &settings.dllname;
  if (key == kIniKeyRegistryKey) return &settings.registrykey;
  if (key == kIniKeyDtaFileName) return &settings.dtafilename;
  if (key == kIniKeyProductId) return &settings.productid;
  if (key == kIniKeyLangDir) return &settings.langdir;
  if (key == kIniKeyNlrDllName) return &settings.nlrdllname;
  return nullptr;
}

std::filesystem::path IniFilePath(const WStringEx& folder) {
  return std::filesystem::path(platform::WideToUtf8(folder)) / kIniFileName;
}

}  // namespace

void ApplyIniLine(std::wstring_view line, InboxerIniSettings& settings, ConsoleText& console) {
  const size_t equals = line.find(L'=');
  if (equals == std::wstring_view::npos || equals == 0) return;
  const WStringEx key = WStringEx(line.substr(0, equals)).Lower();
  const std::wstring_view value = line.substr(equals + 1);
  WStringEx* setting = SettingForKey(key, settings);
  // A value that does not fit the product's 260-character buffers is refused whole
  // rather than cut: a cut folder or registry key would silently name another one.
  if (setting == nullptr || value.size() >= kIniValueCapacity) {
    console.WriteLine(WStringEx(kUnexpectedKeyWarning) + key);
    return;
  }
  *setting = WStringEx(value);
}

bool ReadInboxerIni(const WStringEx& folder, InboxerIniSettings& settings, ConsoleText& console) {
  if (folder.empty()) return false;
  const std::filesystem::path path = IniFilePath(folder);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  // Read the whole file before applying it, so that a read error leaves the
  // settings as they were and prints no warnings of a half-read file.
  std::vector<std::wstring> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(platform::NarrowToWide(line));
  }
  if (in.bad()) return false;
  for (const std::wstring& text : lines) ApplyIniLine(text, settings, console);
  return true;
}

}  // namespace MRTTAV
