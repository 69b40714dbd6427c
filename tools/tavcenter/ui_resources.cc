/*
 * Gives the framework the pages and texts of one pages folder. The constructor fills the text
 * table once, first with the English defaults and then with the strings file, whose numbers
 * replace them. GetPage answers only the five names of kPages, and only with a file that can be
 * opened. GetString and GetUIFolder read what the constructor stored.
 */
#include "tools/tavcenter/ui_resources.h"

#include <charconv>
#include <string_view>

#include "tav/platform/files.h"
#include "tav/platform/text.h"

namespace MRTTAV::tavcenter {
namespace {

// A strings file is read only up to 1 MiB.
constexpr size_t kMaxStringsFile = 1024 * 1024;

struct PageFile {
  const wchar_t* resource;
  const wchar_t* file;
};
constexpr PageFile kPages[] = {
    {L"msgcenter", L"MsgCenter.htm"},     {L"msgarchive", L"MsgArchive.htm"},
    {L"optinout", L"OptInOut.htm"},       {L"update", L"Update.htm"},
    {L"rc_container", L"rc_container.htm"},
};

// Ours, for a product whose strings file lacks them.
struct DefaultText {
  uint32_t id;
  const wchar_t* text;
};
constexpr DefaultText kDefaults[] = {
    {12, L"The connection to the server could not be made. Check your Internet connection "
         L"and try again."},
    {24, L"Only an administrator can do this."},
    {58, L"Do you want to cancel?"},
};

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  // For example, "  58 \r" gives "58", and a line of blanks gives an empty view.
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::map<uint32_t, WStringEx> ParseStrings(const std::string& content) {
  std::map<uint32_t, WStringEx> strings;
  std::string_view rest(content);
  // A UTF-8 byte order mark at the start is skipped, so the first number still parses.
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // A last line without '\n' is still read, and then the loop ends.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view number = Trimmed(line.substr(0, equals));
    uint32_t id = 0;
    const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), id);
    // The whole number must be digits that fit 32 bits. "58x", "-1", an empty number and
    // 4294967296 are all skipped. When a number repeats, its last line wins.
    if (number.empty() || error != std::errc() || stop != number.data() + number.size()) continue;
    strings[id] = platform::Utf8ToWide(Trimmed(line.substr(equals + 1)));
  }
  return strings;
}

UiFolderResources::UiFolderResources(std::wstring ui_folder) : folder_(std::move(ui_folder)) {
  // File texts overwrite the defaults, even with an empty text: "58=" empties 58.
  for (const DefaultText& text : kDefaults) strings_[text.id] = text.text;
  std::string content;
  if (platform::ReadRegularFile(folder_ + L"/" + kStringsFile, kMaxStringsFile, &content).ok()) {
    for (auto& [id, text] : ParseStrings(content)) strings_[id] = std::move(text);
  }
}

WStringEx UiFolderResources::GetPage(const WStringEx& resource_name) {
  for (const PageFile& page : kPages) {
    if (resource_name != page.resource) continue;
    const std::wstring path = folder_ + L"/" + page.file;
    return platform::FileOpenableForReading(path) ? WStringEx(path) : WStringEx();
  }
  return WStringEx();
}

WStringEx UiFolderResources::GetString(uint32_t id) {
  const auto text = strings_.find(id);
  return text != strings_.end() ? text->second : WStringEx();
}

WStringEx UiFolderResources::GetUIFolder() { return folder_; }

}  // namespace MRTTAV::tavcenter
