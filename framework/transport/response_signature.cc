/*
 * Reads and writes the TAV-Signature header: SignatureHeaderOf gathers its value from a response,
 * ParseSignatureHeader checks it field by field into a ResponseSignature, FormatSignatureHeader
 * writes one back in the form the parser takes, and SignedText and KeyIdOf derive what the key
 * signs and how a key is named.
 */
#include "framework/transport/response_signature.h"

#include <charconv>
#include <optional>
#include <vector>

#include "tav/platform/signing.h"

namespace MRTTAV {
namespace {

constexpr size_t kKeyIdBytes = 8;
constexpr char kSignedLabel[] = "TAV-Signature-1";

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsKeyId(std::string_view text) {
  if (text.size() != kKeyIdBytes * 2) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

platform::Status Invalid(const std::string& why) {
  return platform::Status::InvalidArgument("signature header: " + why);
}

}  // namespace

std::optional<std::string> SignatureHeaderOf(const platform::HttpHeaders& headers) {
  const std::vector<std::string_view> values = headers.Values(kSignatureHeader);
  if (values.empty()) return std::nullopt;
  // Several fields are joined rather than one picked; with two full values a field of the second
  // repeats one of the first, so parsing fails with "given twice".
  std::string joined;
  for (std::string_view value : values) {
    if (!joined.empty()) joined += ", ";
    joined += value;
  }
  return joined;
}

platform::StatusOr<ResponseSignature> ParseSignatureHeader(std::string_view value) {
  std::optional<std::string_view> key, time, sig;
  size_t start = 0;
  // The "<=" lets an empty value, or one ending in ";", yield a last empty field, which has no "="
  // and is refused; blanks are trimmed only around a field, so "key = x" names a field "key " and
  // is refused as unknown.
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view field = TrimBlanks(value.substr(start, end - start));
    start = end + 1;
    const size_t equals = field.find('=');
    if (equals == std::string_view::npos) return Invalid("a field without \"=\"");
    const std::string_view name = field.substr(0, equals);
    const std::string_view text = field.substr(equals + 1);
    std::optional<std::string_view>* slot = name == "key"    ? &key
                                            : name == "time" ? &time
                                            : name == "sig"  ? &sig
                                                             : nullptr;
    if (slot == nullptr) return Invalid("unknown field \"" + std::string(name.substr(0, 32)) + "\"");
    if (slot->has_value()) return Invalid("field \"" + std::string(name) + "\" given twice");
    *slot = text;
  }
  if (!key || !time || !sig) return Invalid("key, time and sig are all needed");
  ResponseSignature parsed;
  if (!IsKeyId(*key)) return Invalid("key must be 16 lower-case hexadecimal digits");
  parsed.key_id = std::string(*key);
  // Digits only: from_chars would take a sign, and a time needs none.
  if (time->empty() || time->size() > 18 ||
      time->find_first_not_of("0123456789") != std::string_view::npos) {
    return Invalid("time must be seconds since 1970 in decimal digits");
  }
  // Eighteen digits stay below the int64 maximum of about 9.22e18, so from_chars cannot go out of
  // range and its result is not checked.
  std::from_chars(time->data(), time->data() + time->size(), parsed.time);
  if (!platform::Base64Decode(*sig, &parsed.signature) ||
      parsed.signature.size() != platform::kEd25519SignatureSize) {
    return Invalid("sig must be the base64 of 64 bytes");
  }
  return parsed;
}

std::string FormatSignatureHeader(const ResponseSignature& signature) {
  return "key=" + signature.key_id + "; time=" + std::to_string(signature.time) +
         "; sig=" + platform::Base64Encode(signature.signature);
}

// For time 1700000000 the text is the label, "1700000000" and the hexadecimal digest, the lines
// separated by "\n" with none after the last.
std::string SignedText(int64_t time, std::string_view body_sha256) {
  return std::string(kSignedLabel) + "\n" + std::to_string(time) + "\n" +
         platform::HexEncode(body_sha256);
}

std::string KeyIdOf(std::string_view public_key) {
  return platform::HexEncode(platform::Sha256(public_key).substr(0, kKeyIdBytes));
}

}  // namespace MRTTAV
