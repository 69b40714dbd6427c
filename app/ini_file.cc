#include "app/ini_file.h"

#include <string>
#include <string_view>

#include "app/inboxer_names.h"
#include "tav/platform/files.h"
#include "tav/platform/text.h"
#include "tav/text_limits.h"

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

}  // namespace

void ApplyIniLine(std::wstring_view line, InboxerIniSettings& settings, ConsoleText& console) {
  const size_t equals = line.find(L'=');
  if (equals == std::wstring_view::npos || equals == 0) return;
  const WStringEx key = WStringEx(line.substr(0, equals)).Lower();
  const std::wstring_view value = line.substr(equals + 1);
  WStringEx* setting = SettingForKey(key, settings);
  // A value that does not fit the product's 260-character buffers is refused whole
  // rather than cut: a cut folder or registry key would silently name another one.
  if (setting == nullptr || value.size() >= kTextCapacity) {
    console.WriteLine(WStringEx(kUnexpectedKeyWarning) + key);
    return;
  }
  *setting = WStringEx(value);
}

bool ReadInboxerIni(const WStringEx& folder, InboxerIniSettings& settings, ConsoleText& console,
                    WStringEx* why) {
  if (folder.empty()) {
    if (why != nullptr) *why = L"the program's own folder is unknown";
    return false;
  }
  // The whole file is read before any of it is applied, so that a read error leaves
  // the settings as they were and prints no warnings of a half-read file.
  // Only a regular file of a sane size: a FIFO would hang the program, a link to
  // an endless device would fill its memory.
  std::string bytes;
  const WStringEx path = folder + L"/" + kIniFileName;
  if (const platform::Status read = platform::ReadRegularFile(path, kMaxIniFileBytes, &bytes);
      !read.ok()) {
    if (why != nullptr) {
      // The status reads "open <path>: <reason>": the path once is enough.
      const std::string& message = read.message();
      const size_t colon = message.rfind(": ");
      *why = path + L": " +
             WStringEx::FromUtf8(colon == std::string::npos ? message : message.substr(colon + 2));
    }
    return false;
  }
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ApplyIniLine(platform::NarrowToWide(line), settings, console);
    start = end + 1;
  }
  return true;
}

}  // namespace MRTTAV
