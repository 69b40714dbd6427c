/*
 * Turns the layered settings into a typed ProductSettings, checking each mode and number against
 * its allowed values. ReadProductSettings first resets the result and lists unknown sections and
 * keys as warnings, so the warnings are complete even when a later value fails. It then reads the
 * groups in order and stops at the first unusable value, with an error from Problem that names the
 * file that set it. SplitList and ParseProductKey serve both the reader and other callers.
 */
#include "tools/tavserver/product_settings.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "tav/platform/text.h"
#include "tools/tavserver/catalog_names.h"

namespace MRTTAV::tavserver {
namespace {

using platform::Utf8ToWide;

// The whole text must be a number in [low, high]: "12x", the empty string, a leading "+" and
// surrounding blanks all fail, since from_chars accepts none of them. On failure *value keeps what
// it had.
bool ParseInt(const std::string& text, int low, int high, int* value) {
  int parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// One section tavserver understands. When any_key is set, the keys are data (cookie names, policy
// types) and are not checked.
struct KnownSection {
  const char* name;
  std::initializer_list<const char*> keys;  // empty: any key (the keys are data)
  bool any_key;
};

const KnownSection kKnownSections[] = {
    {kCatalogSection, {kDefaultProductKey, kContentDropAfterKey}, false},
    {kProductSection, {kDefaultLanguageKey}, false},
    {kResponseSection,
     {kVersionKey, kMessageListKey, kWorkflowMessageListKey, kRedirectKey, kRedirectTargetsKey},
     false},
    {kFaultSection, {kFaultModeKey, kHttpStatusKey, kBodyKey, kRedirectStatusKey, kDelayKey}, false},
    {kCookiesSection, {}, true},
    {kPoliciesSection, {}, true},
    {kTrackingIdsSection, {kIbrTrackingIdKey, kTrialTrackingIdKey}, false},
};

// Checks every entry of every layer. An unknown section gives one warning per entry in it,
// prefixed by the entry's file when the layer knows it.
void ListUnknownKeys(const LayeredSettings& layers, std::vector<std::string>* warnings) {
  for (const SettingsEntry& entry : layers.entries()) {
    auto section = std::find_if(std::begin(kKnownSections), std::end(kKnownSections),
                                [&](const KnownSection& known) { return entry.section == known.name; });
    std::string where = entry.origin.empty() ? std::string() : entry.origin + ": ";
    if (section == std::end(kKnownSections)) {
      warnings->push_back(where + "unknown section [" + entry.section + "]");
      continue;
    }
    if (section->any_key) continue;
    bool known = std::any_of(section->keys.begin(), section->keys.end(),
                             [&](const char* key) { return entry.key == key; });
    if (!known) {
      warnings->push_back(where + "unknown key " + entry.key + " in [" + entry.section + "]");
    }
  }
}

// "<file>: [section] key = value: <what is expected>", naming the file that set it.
std::string Problem(const LayeredSettings& layers, const char* section, const char* key,
                    const std::string& expected) {
  // The value shown is the one the layers resolve to, with an empty string when it is unset.
  std::string origin = layers.Origin(section, key);
  return (origin.empty() ? std::string() : origin + ": ") + "[" + section + "] " + key + " = " +
         layers.Get(section, key).value_or("") + ": expected " + expected;
}

bool ReadRedirect(const LayeredSettings& layers, ProductSettings* settings, std::string* error) {
  // An absent redirect key means no redirect.
  std::string mode = layers.Get(kResponseSection, kRedirectKey).value_or(kRedirectNone);
  if (mode == kRedirectNone) {
    settings->redirect = RedirectMode::kNone;
  } else if (mode == kRedirectV2) {
    settings->redirect = RedirectMode::kVersion2;
  } else if (mode == kRedirectV3) {
    settings->redirect = RedirectMode::kVersion3;
  } else {
    *error = Problem(layers, kResponseSection, kRedirectKey, "none, v2 or v3");
    return false;
  }
  auto targets = layers.Get(kResponseSection, kRedirectTargetsKey);
  // A missing or empty target list leaves redirect_targets empty, which means the product that was
  // asked for. Targets are appended one by one, so a bad target fails the read after the earlier
  // ones were already added.
  for (const std::wstring& target : SplitList(Utf8ToWide(targets.value_or("")))) {
    ProductKey key;
    if (!ParseProductKey(target, &key)) {
      *error = Problem(layers, kResponseSection, kRedirectTargetsKey,
                       "products written <license>_<source>, separated by commas");
      return false;
    }
    settings->redirect_targets.push_back(key);
  }
  return true;
}

// Names are matched exactly and case-sensitively; any other text is rejected by the caller.
bool ReadFaultMode(const std::string& mode, FaultMode* fault) {
  static const std::pair<const char*, FaultMode> kModes[] = {
      {kFaultNone, FaultMode::kNone},
      {kFaultHttpStatus, FaultMode::kHttpStatus},
      {kFaultPostRedirect, FaultMode::kPostRedirect},
      {kFaultInvalidXml, FaultMode::kInvalidXml},
      {kFaultMissingStatus, FaultMode::kMissingStatus},
      {kFaultError, FaultMode::kError},
  };
  for (const auto& [name, value] : kModes) {
    if (mode == name) {
      *fault = value;
      return true;
    }
  }
  return false;
}

// Reads an optional number of [fault]; false when it is set and not in range.
bool ReadFaultNumber(const LayeredSettings& layers, const char* key, int low, int high,
                     int* value) {
  auto text = layers.Get(kFaultSection, key);
  // An unset key succeeds and leaves *value at its default, for example http_status 500.
  return !text || ParseInt(*text, low, high, value);
}

bool ReadFault(const LayeredSettings& layers, ProductSettings* settings, std::string* error) {
  std::string mode = layers.Get(kFaultSection, kFaultModeKey).value_or(kFaultNone);
  if (!ReadFaultMode(mode, &settings->fault)) {
    *error = Problem(layers, kFaultSection, kFaultModeKey,
                     "none, http-status, post-redirect, invalid-xml, missing-status or error");
    return false;
  }
  if (!ReadFaultNumber(layers, kHttpStatusKey, 100, 599, &settings->http_status)) {
    *error = Problem(layers, kFaultSection, kHttpStatusKey, "a number from 100 to 599");
    return false;
  }
  // The parse range 301..307 still admits 303 to 306, so the second test narrows it to the three
  // statuses; an unset key keeps 302.
  int redirect = settings->redirect_status;
  if (!ReadFaultNumber(layers, kRedirectStatusKey, 301, 307, &redirect) ||
      (redirect != 301 && redirect != 302 && redirect != 307)) {
    *error = Problem(layers, kFaultSection, kRedirectStatusKey, "301, 302 or 307");
    return false;
  }
  settings->redirect_status = redirect;
  if (!ReadFaultNumber(layers, kDelayKey, 0, 600000, &settings->delay_ms)) {
    *error = Problem(layers, kFaultSection, kDelayKey, "milliseconds from 0 to 600000");
    return false;
  }
  // Kept as UTF-8 and optional; each fault uses its own default text when the body is unset.
  settings->body = layers.Get(kFaultSection, kBodyKey);
  return true;
}

TextPairs WideSection(const LayeredSettings& layers, const char* section) {
  TextPairs pairs;
  // Pairs keep the order in which Section returns them.
  for (const auto& [key, value] : layers.Section(section)) {
    pairs.emplace_back(Utf8ToWide(key), Utf8ToWide(value));
  }
  return pairs;
}

std::optional<std::wstring> WideValue(const LayeredSettings& layers, const char* section,
                                      const char* key) {
  auto value = layers.Get(section, key);
  if (!value) return std::nullopt;
  return Utf8ToWide(*value);
}

}  // namespace

// Cuts at every comma and trims spaces and tabs from each piece; a piece that is blank is skipped.
// L" a, ,b " gives "a" and "b", and empty text gives an empty list.
std::vector<std::wstring> SplitList(std::wstring_view text) {
  std::vector<std::wstring> pieces;
  while (true) {
    size_t comma = text.find(L',');
    std::wstring_view piece = text.substr(0, comma);
    size_t begin = piece.find_first_not_of(L" \t");
    if (begin != std::wstring_view::npos) {
      size_t end = piece.find_last_not_of(L" \t");
      pieces.emplace_back(piece.substr(begin, end - begin + 1));
    }
    if (comma == std::wstring_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return pieces;
}

bool ParseProductKey(std::wstring_view text, ProductKey* key) {
  // Splits at the first separator, so "a_b_c" gives license "a" and source "b_c", while "_x", "x_"
  // and "x" fail.
  size_t separator = text.find(static_cast<wchar_t>(kProductFolderSeparator));
  if (separator == std::wstring_view::npos || separator == 0 || separator + 1 == text.size()) {
    return false;
  }
  key->license = std::wstring(text.substr(0, separator));
  key->source = std::wstring(text.substr(separator + 1));
  return true;
}

bool ReadProductSettings(const LayeredSettings& layers, ProductSettings* settings,
                         std::string* error, std::vector<std::string>* warnings) {
  *settings = ProductSettings();
  ListUnknownKeys(layers, warnings);
  settings->default_product = layers.Get(kCatalogSection, kDefaultProductKey).value_or("");
  settings->default_language =
      WideValue(layers, kProductSection, kDefaultLanguageKey).value_or(std::wstring());
  settings->version = WideValue(layers, kResponseSection, kVersionKey);
  if (auto ids = WideValue(layers, kResponseSection, kMessageListKey)) {
    settings->message_list = SplitList(*ids);
  }
  if (auto ids = WideValue(layers, kResponseSection, kWorkflowMessageListKey)) {
    settings->workflow_message_list = SplitList(*ids);
  }
  if (!ReadRedirect(layers, settings, error) || !ReadFault(layers, settings, error)) return false;
  // Capped at 1 << 30 bytes; 0 keeps whole answers.
  if (auto drop = layers.Get(kCatalogSection, kContentDropAfterKey);
      drop && !ParseInt(*drop, 0, 1 << 30, &settings->content_drop_after)) {
    *error = Problem(layers, kCatalogSection, kContentDropAfterKey, "a number of bytes, 0 or more");
    return false;
  }
  settings->cookies = WideSection(layers, kCookiesSection);
  settings->policies = WideSection(layers, kPoliciesSection);
  settings->ibr_tracking_id = WideValue(layers, kTrackingIdsSection, kIbrTrackingIdKey);
  settings->trial_tracking_id = WideValue(layers, kTrackingIdsSection, kTrialTrackingIdKey);
  return true;
}

}  // namespace MRTTAV::tavserver
