// What a product's settings files ask of the server, read from the layered
// settings (catalog.ini, then the product's product.ini, then its language's).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/tavserver/settings_file.h"

namespace MRTTAV::tavserver {

enum class RedirectMode { kNone, kVersion2, kVersion3 };

enum class FaultMode {
  kNone,
  kHttpStatus,     // the post is answered with http_status and body
  kPostRedirect,   // the post is answered with redirect_status to the redirected path
  kInvalidXml,     // 200 with a body that is not XML
  kMissingStatus,  // message responses without their status attribute
  kError,          // message responses with status "error" and the body as text
};

struct ProductKey {
  std::wstring license;
  std::wstring source;
};

using TextPairs = std::vector<std::pair<std::wstring, std::wstring>>;

struct ProductSettings {
  std::string default_product;               // [catalog] default_product (UTF-8 folder name)
  std::wstring default_language;             // [product] default_language
  std::optional<std::wstring> version;       // [response] version: replaces the version asked for
  std::optional<std::vector<std::wstring>> message_list;           // [response] messagelist
  std::optional<std::vector<std::wstring>> workflow_message_list;  // [response] workflowmessagelist
  RedirectMode redirect = RedirectMode::kNone;                     // [response] redirect
  std::vector<ProductKey> redirect_targets;  // empty: the product that was asked for
  FaultMode fault = FaultMode::kNone;        // [fault] mode
  int http_status = 500;
  std::optional<std::string> body;           // UTF-8; each fault has a default text
  int redirect_status = 302;
  int delay_ms = 0;
  int content_drop_after = 0;               // [catalog] content_drop_after; 0: whole answers
  TextPairs cookies;                         // [cookies] key = value, in file order
  TextPairs policies;                        // [policies] type = value
  std::optional<std::wstring> ibr_tracking_id;    // [trackingids]
  std::optional<std::wstring> trial_tracking_id;
};

// Reads the typed settings. False, with `error` naming the file (the origin the
// layers know), the key, its value and what was expected, when a value cannot be used (an unknown mode, a status that is
// not a number of the allowed range, a negative delay, a malformed redirect
// target). Keys and sections tavserver does not know are listed in `warnings`,
// each prefixed by its file, (they may be typing errors) and do not fail the read.
bool ReadProductSettings(const LayeredSettings& layers, ProductSettings* settings,
                         std::string* error, std::vector<std::string>* warnings);

// Splits a comma-separated list, trimming blanks; empty pieces are dropped.
std::vector<std::wstring> SplitList(std::wstring_view text);

// "1111_2222" → license 1111, source 2222 (split at the first "_"); false when
// either part would be empty.
bool ParseProductKey(std::wstring_view text, ProductKey* key);

}  // namespace MRTTAV::tavserver
