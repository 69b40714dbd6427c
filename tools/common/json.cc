/*
 * Turns wide text and optional numbers into ordered JSON values and prints a finished document;
 * all text becomes UTF-8 through the platform conversion.
 */
#include "tools/common/json.h"

#include "tav/platform/text.h"

namespace MRTTAV::tools {

Json JsonString(std::wstring_view text) { return platform::WideToUtf8(text); }

Json JsonStrings(const WStringList& texts) {
  Json array = Json::array();
  for (const WStringEx& text : texts) array.push_back(JsonString(text));
  return array;
}

Json JsonOptional(const std::optional<int64_t>& number) {
  return number ? Json(*number) : Json(nullptr);
}

std::string JsonDocument(const Json& document) {
  // The `false` leaves non-ASCII text unescaped, and `replace` substitutes invalid bytes instead
  // of throwing.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace MRTTAV::tools
