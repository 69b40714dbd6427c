// JSON documents of the tools, on nlohmann-json. Members keep the order they are
// set in (a reader sees "id" first), and a document is written with two-space
// indentation and a final line feed.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "tav/wstring_ex.h"

namespace MRTTAV::tools {

using Json = nlohmann::ordered_json;

// `text` as a JSON string (UTF-8).
Json JsonString(std::wstring_view text);
// Each text as a JSON string.
Json JsonStrings(const WStringList& texts);
// The number, or null.
Json JsonOptional(const std::optional<int64_t>& number);

// The document as a tool prints it: indented by two spaces, ending with a line
// feed. Text that is not UTF-8 is replaced rather than refused.
std::string JsonDocument(const Json& document);

}  // namespace MRTTAV::tools
