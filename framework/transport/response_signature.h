// The signature a message server puts on an answer, as it travels in one header
// field of the response:
//
//   TAV-Signature: key=<key id>; time=<signing time>; sig=<signature>
//
// <key id> is 16 lower-case hexadecimal digits, the first 8 bytes of the SHA-256 of
// the signing key's raw public key (KeyIdOf); <signing time> is the signing moment
// in seconds since 1970 (UTC), decimal digits without sign; <signature> is the
// base64 of the 64-byte Ed25519 signature of SignedText(time, SHA-256 of the body).
// The signature thus covers the exact body bytes and the time together, and a
// client checks it while the body streams to disk instead of after holding the whole
// body in memory, which Ed25519 over the body itself would need.
//
// The three fields come once each, in any order, separated by ";" with optional
// blanks around each; anything else in the value makes it no signature.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/platform/net/http.h"
#include "tav/platform/status.h"

namespace MRTTAV {

inline constexpr char kSignatureHeader[] = "TAV-Signature";

struct ResponseSignature {
  std::string key_id;     // 16 lower-case hexadecimal digits
  int64_t time = 0;       // seconds since 1970, UTC
  std::string signature;  // the 64 raw bytes
};

// What the client keeps of one answer for the check of its signature: the header
// value as sent (none when the answer had no such header; every value, joined by
// ", ", when it had several, which then reads as no signature) and the SHA-256 of
// the body as it streamed to disk.
struct ReceivedAnswer {
  std::optional<std::string> signature_header;
  std::string body_sha256;
};

// The signature header of a response's fields, as ReceivedAnswer keeps it.
std::optional<std::string> SignatureHeaderOf(const platform::HttpHeaders& headers);

// The signature of a header value, or kInvalidArgument saying what is wrong with it.
platform::StatusOr<ResponseSignature> ParseSignatureHeader(std::string_view value);

// The header value of `signature`, as ParseSignatureHeader reads it.
std::string FormatSignatureHeader(const ResponseSignature& signature);

// What the key signs: a fixed label, the time in decimal and the hexadecimal
// SHA-256 of the body, each on its own line. The label keeps a signature of this
// kind from ever being taken for one over other data.
std::string SignedText(int64_t time, std::string_view body_sha256);

// The key id of a raw 32-byte public key.
std::string KeyIdOf(std::string_view public_key);

}  // namespace MRTTAV
