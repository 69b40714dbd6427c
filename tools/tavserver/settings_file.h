// The ini-style settings files of a catalog (catalog.ini, product.ini), which
// people edit by hand, and the layering of several of them.
//
// Format: UTF-8 text (a byte-order mark is skipped), one item per line, LF or
// CR LF. "[name]" opens a section (name trimmed, compared ignoring case);
// "key = value" sets a key in the current section (key and value trimmed of
// blanks and tabs; the value may be empty and may hold "="). Blank lines and lines
// starting with ";" or "#" are comments. Anything else, and a setting before the
// first section, is a problem: the line is skipped and reported.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace MRTTAV::tavserver {

struct SettingsEntry {
  std::string section;  // lower-case
  std::string key;      // as written
  std::string value;
  std::string origin;   // the file that set it, as named to LayeredSettings::Overlay
};

class SettingsFile {
 public:
  static SettingsFile Parse(std::string_view text);

  const std::vector<SettingsEntry>& entries() const { return entries_; }
  // "line N: <what is wrong>", one per skipped line.
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::vector<SettingsEntry> entries_;
  std::vector<std::string> problems_;
};

// Several settings files laid over each other: a key set by a later layer
// replaces the same key (same section, exact key) of an earlier one. Keys keep the
// order in which they were first met.
class LayeredSettings {
 public:
  // `origin` names the file in messages about its settings.
  void Overlay(const SettingsFile& file, const std::string& origin = {});

  // The value of `key` in `section` (lower-case); nullopt when no layer sets it.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // The origin of the file that set `key` in `section`; empty when none did.
  std::string Origin(std::string_view section, std::string_view key) const;
  // Every key of `section` with its value.
  std::vector<std::pair<std::string, std::string>> Section(std::string_view section) const;
  const std::vector<SettingsEntry>& entries() const { return entries_; }

 private:
  std::vector<SettingsEntry> entries_;
};

}  // namespace MRTTAV::tavserver
