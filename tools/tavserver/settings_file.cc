/*
 * Parses ini-style settings text line by line into section, key and value entries, plus one
 * problem message per rejected line, and layers parsed files so that later files override earlier
 * keys. Parse comes first; its result is fed to LayeredSettings::Overlay, lowest precedence first,
 * and Get, Origin and Section only read the layered list.
 */
#include "tools/tavserver/settings_file.h"

#include <algorithm>
#include <cctype>

namespace MRTTAV::tavserver {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Strips only spaces and tabs; an all-blank line becomes empty.
std::string_view Trim(std::string_view text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

SettingsFile SettingsFile::Parse(std::string_view text) {
  SettingsFile file;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  std::string section;
  bool in_section = false;
  int number = 0;
  while (!text.empty() || number == 0) {
    ++number;
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Drops the CR of a CR LF ending so that values do not keep it.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    std::string where = "line " + std::to_string(number) + ": ";
    if (line.front() == '[') {
      // Both "[" alone and "[ ]" are reported, and the current section stays in force.
      if (line.back() != ']' || Trim(line.substr(1, line.size() - 2)).empty()) {
        file.problems_.push_back(where + "a section is written [name]");
        continue;
      }
      section = LowerAscii(Trim(line.substr(1, line.size() - 2)));
      in_section = true;
      continue;
    }
    size_t equals = line.find('=');
    // A line with no '=', or with nothing before it, is rejected; everything after the first '='
    // is the value, so "a = b=c" sets a to "b=c".
    if (equals == std::string_view::npos || Trim(line.substr(0, equals)).empty()) {
      file.problems_.push_back(where + "expected key = value");
      continue;
    }
    if (!in_section) {
      file.problems_.push_back(where + "a setting before the first [section]");
      continue;
    }
    // origin stays empty until Overlay fills it in.
    file.entries_.push_back({section, std::string(Trim(line.substr(0, equals))),
                             std::string(Trim(line.substr(equals + 1))), std::string()});
  }
  return file;
}

void LayeredSettings::Overlay(const SettingsFile& file, const std::string& origin) {
  // entry is a copy, so origin can be set without touching the file.
  for (SettingsEntry entry : file.entries()) {
    entry.origin = origin;
    auto same = std::find_if(entries_.begin(), entries_.end(), [&](const SettingsEntry& kept) {
      return kept.section == entry.section && kept.key == entry.key;
    });
    // A repeated section and key updates the kept entry in place, so it keeps its first position;
    // duplicates within one file resolve the same way, with the last value winning.
    if (same != entries_.end()) {
      same->value = entry.value;
      same->origin = entry.origin;
    } else {
      entries_.push_back(entry);
    }
  }
}

std::optional<std::string> LayeredSettings::Get(std::string_view section,
                                                std::string_view key) const {
  for (const SettingsEntry& entry : entries_) {
    // Section and key must both match exactly; sections are stored lower-case, so callers must
    // pass them lower-case.
    if (entry.section == section && entry.key == key) return entry.value;
  }
  return std::nullopt;
}

std::string LayeredSettings::Origin(std::string_view section, std::string_view key) const {
  for (const SettingsEntry& entry : entries_) {
    if (entry.section == section && entry.key == key) return entry.origin;
  }
  return {};
}

std::vector<std::pair<std::string, std::string>> LayeredSettings::Section(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> keys;
  for (const SettingsEntry& entry : entries_) {
    if (entry.section == section) keys.emplace_back(entry.key, entry.value);
  }
  return keys;
}

}  // namespace MRTTAV::tavserver
