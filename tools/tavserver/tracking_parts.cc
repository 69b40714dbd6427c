/*
 * Reads the tracking parts a client posts into a TrackingReport; ReadTrackingPart dispatches on
 * the part type, marks that part as present and appends what it finds. Message tracking yields
 * custom data triples and action counts parsed from semicolon-separated text, and feature usage
 * yields id and count pairs. File tracking yields files whose property names and values are hex
 * text XORed with a per-property key through Unscramble. Malformed items are skipped one by one
 * rather than failing the whole part.
 */
#include "tools/tavserver/tracking_parts.h"

#include <charconv>

#include "tav/platform/text.h"
#include "tools/tavserver/catalog_names.h"

namespace MRTTAV::tavserver {
namespace {

using platform::WideToUtf8;
using platform::xml::Node;

// Trims every whitespace character, newlines included, not only blanks and tabs.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// A count as the clients write it: decimal, positive, at most 32 bits unsigned.
bool ReadCount(std::string_view text, int64_t* count) {
  // Accepts 1 to 4294967295 after trimming; "0", "-3", "12a" and "4294967296" are all rejected.
  text = Trim(text);
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0 ||
      value > 0xffffffffLL) {
    return false;
  }
  *count = value;
  return true;
}

std::string Attribute(const Node& node, std::wstring_view name) {
  return WideToUtf8(node.GetAttribute(name));
}

void ReadMessageTracking(const Node& part, TrackingReport* report) {
  // Each data item becomes a triple of the data element's id, the item's name and its value, so
  // items share their parent's id.
  for (const Node& data : part.SelectNodes(kTrackingDataXPath)) {
    const std::string id = Attribute(data, kIdAttribute);
    for (const Node& item : data.SelectNodes(kTrackingItemXPath)) {
      report->custom_data.push_back(
          {id, Attribute(item, kNameAttribute), Attribute(item, kValueAttribute)});
    }
  }
  for (const Node& activity : part.SelectNodes(kTrackingActivityXPath)) {
    const std::string source = Attribute(activity, kSourceAttribute);
    const std::string action = Attribute(activity, kTypeAttribute);
    const std::string list = activity.TextUtf8();
    std::string_view rest(list);
    // Text such as "a-b-3; c-1" gives id "a-b" with count 3 and id "c" with count 1; entries with
    // no dash, a leading dash or a bad count are skipped.
    while (!rest.empty()) {
      const size_t semicolon = rest.find(';');
      std::string_view entry = Trim(rest.substr(0, semicolon));
      // The last entry has no trailing semicolon, so rest becomes empty and the loop ends.
      rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
      // The id may hold '-' itself; the count follows the last one.
      const size_t dash = entry.rfind('-');
      int64_t count = 0;
      if (dash == std::string_view::npos || dash == 0 || !ReadCount(entry.substr(dash + 1), &count)) {
        continue;
      }
      report->actions.push_back({std::string(entry.substr(0, dash)), source, action, count});
    }
  }
}

void ReadFeatureUsage(const Node& part, TrackingReport* report) {
  for (const Node& feature : part.SelectNodes(kFeatureUsageXPath)) {
    int64_t count = 0;
    const std::string id = Attribute(feature, kIdAttribute);
    // A feature counts only with a non-empty id and a valid count.
    if (id.empty() || !ReadCount(Attribute(feature, kUsageCountAttribute), &count)) continue;
    report->features.push_back({id, count});
  }
}

void ReadFileTracking(const Node& part, TrackingReport* report) {
  for (const Node& bag : part.SelectNodes(kPropertyBagXPath)) {
    FileInfo file;
    bool named = false;
    for (const Node& prop : bag.SelectNodes(kPropertyXPath)) {
      const std::string key_text = Attribute(prop, kKeyAttribute);
      // The key must be written as a decimal number from 0 to 255; a property with any other key
      // is ignored.
      unsigned key = 0;
      auto [end, error] =
          std::from_chars(key_text.data(), key_text.data() + key_text.size(), key);
      if (error != std::errc() || end != key_text.data() + key_text.size() || key > 255) continue;
      const std::string name = Unscramble(Attribute(prop, kNameAttribute), key);
      const std::string value = Unscramble(Attribute(prop, kValueAttribute), key);
      // Only these three names are used. A later FILENAME replaces an earlier one, and an empty
      // one leaves the file unnamed.
      if (name == "FILENAME") {
        file.file_name = value;
        named = !value.empty();
      } else if (name == "VERSION") {
        file.version = value;
      } else if (name == "CHECKSUM") {
        file.checksum = value;
      }
    }
    // A bag is kept only when it named a file.
    if (named) report->files.push_back(std::move(file));
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Turns each pair of hex digits into one byte XORed with the low 8 bits of key, so "4A" with key
// 15 gives 0x45. Odd length or any non-hex digit gives an empty string.
std::string Unscramble(std::string_view hex, unsigned key) {
  if (hex.size() % 2 != 0) return {};
  std::string text;
  text.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    text += static_cast<char>(((high << 4) | low) ^ static_cast<int>(key & 0xff));
  }
  return text;
}

// The report flag is set even when the part holds nothing usable; an unknown type leaves the
// report untouched.
void ReadTrackingPart(std::wstring_view type, const Node& part, TrackingReport* report) {
  if (type == kMessageTrackingType) {
    report->message_tracking = true;
    ReadMessageTracking(part, report);
  } else if (type == kFeatureUsageType) {
    report->feature_usage = true;
    ReadFeatureUsage(part, report);
  } else if (type == kFileTrackingType) {
    report->file_tracking = true;
    ReadFileTracking(part, report);
  }
}

}  // namespace MRTTAV::tavserver
