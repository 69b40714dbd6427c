/*
 * Reads a product's signing policy from HKEY_LOCAL_MACHINE, checks each signed answer against its
 * keys and signing times, and records the newest accepted time for the current user.
 * ReadSigningPolicy and ReadNewestSignatureTime supply the CAnswerVerifier constructor. Check runs
 * once per answer and moves the verifier's newest time forward on each pass, so later answers of
 * the same retrieval must not be signed earlier. RecordSignedRetrieval then writes the verifier's
 * results to HKEY_CURRENT_USER.
 */
#include "framework/retrieval/answer_verifier.h"

#include <charconv>

#include "tav/logger.h"
#include "tav/platform/signing.h"
#include "tav/registry.h"
#include "tav/registry_names.h"

namespace MRTTAV {
namespace {

constexpr int64_t kSecondsPerDay = 24 * 60 * 60;

platform::Status Failed(std::string check) {
  return platform::Status::InvalidArgument(std::move(check));
}

// Keys may be separated by semicolons or whitespace, so "a;b c" gives three keys a, b and c.
bool IsKeySeparator(char c) { return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

SigningPolicy ReadSigningPolicy(const WStringEx& key) {
  SigningPolicy policy;
  const std::string list = RegReadString(HKEY_LOCAL_MACHINE, key, kSigningKeysValue).ToUtf8();
  size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && IsKeySeparator(list[at])) ++at;
    size_t end = at;
    while (end < list.size() && !IsKeySeparator(list[end])) ++end;
    // An empty token can only mean that trailing separators ran to the end of the list.
    if (end == at) break;
    // Set for any token, even one that fails to decode, so a list of only bad keys still requires
    // signatures and every answer is refused.
    policy.required = true;
    const std::string text = list.substr(at, end - at);
    std::string raw;
    if (platform::Base64Decode(text, &raw) && raw.size() == platform::kEd25519PublicKeySize) {
      policy.keys.push_back(std::move(raw));
    } else {
      // Only the first 64 characters of the rejected text are logged.
      CTAVLogger::Log(L"Signing key ignored, not a base64 Ed25519 public key: " +
                          WStringEx::FromUtf8(text.substr(0, 64)),
                      0);
    }
    at = end;
  }
  uint32_t days = 0;
  // A missing value or zero days keeps the default maximum age; 7 days gives 7 * 86400 = 604800
  // seconds.
  if (RegReadNumber(HKEY_LOCAL_MACHINE, key, kSignatureMaxAgeValue, days) && days > 0) {
    policy.max_age_seconds = static_cast<int64_t>(days) * kSecondsPerDay;
  }
  return policy;
}

CAnswerVerifier::CAnswerVerifier(SigningPolicy policy, int64_t newest_accepted, int64_t now)
    : policy_(std::move(policy)), newest_(newest_accepted), now_(now) {
  // Ids are computed once and kept at the same index as their keys, so a match at index i selects
  // policy_.keys[i].
  for (const std::string& key : policy_.keys) key_ids_.push_back(KeyIdOf(key));
}

platform::Status CAnswerVerifier::Check(const ReceivedAnswer& answer) {
  if (!answer.signature_header) return Failed("signature missing");
  platform::StatusOr<ResponseSignature> signature = ParseSignatureHeader(*answer.signature_header);
  if (!signature.ok()) return Failed(signature.status().message());
  const std::string* key = nullptr;
  // The first matching id wins; the loop ends as soon as a key is set.
  for (size_t i = 0; i < key_ids_.size() && key == nullptr; ++i) {
    if (key_ids_[i] == signature->key_id) key = &policy_.keys[i];
  }
  if (key == nullptr) return Failed("signed by an unknown key " + signature->key_id);
  // A body digest of the wrong length is refused before any verification. The signed text combines
  // the signing time and the digest, so changing either one breaks the signature.
  if (answer.body_sha256.size() != platform::kSha256Size ||
      !platform::VerifyEd25519(*key, SignedText(signature->time, answer.body_sha256),
                               signature->signature)) {
    return Failed("signature does not match the answer");
  }
  // With now_ = 1000, time 87400 still passes and 87401 is refused, because the skew is 86400
  // seconds.
  if (signature->time > now_ + kSignatureClockSkewSeconds) {
    return Failed("signing time " + std::to_string(signature->time) + " is in the future");
  }
  // The message reports days by integer division, so 90000 seconds would read "1 days".
  if (now_ - signature->time > policy_.max_age_seconds) {
    return Failed("signing time " + std::to_string(signature->time) + " is older than " +
                  std::to_string(policy_.max_age_seconds / kSecondsPerDay) + " days");
  }
  // A time equal to newest_ passes, so re-signed answers with the same time are accepted; only
  // strictly older times are refused.
  if (signature->time < newest_) {
    return Failed("signing time " + std::to_string(signature->time) +
                  " is older than the last accepted " + std::to_string(newest_));
  }
  // From here on, later answers checked by this verifier are measured against this time.
  newest_ = signature->time;
  accepted_key_id_ = signature->key_id;
  accepted_time_ = signature->time;
  return platform::Status();
}

CMsgStatus CAnswerVerifier::Refuse(const platform::Status& why, const WStringEx& url) {
  const WStringEx check = WStringEx::FromUtf8(why.message());
  CTAVLogger::Log(L"Signed answer refused (" + check + L") URL: " + url, 0);
  return CMsgStatus(CMsgStatus::kInvalidXml, L"signed answer refused: " + check);
}

int64_t ReadNewestSignatureTime(const WStringEx& key) {
  const std::string text = RegReadString(HKEY_CURRENT_USER, key, kNewestSignatureTimeValue).ToUtf8();
  int64_t time = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), time);
  // Text that is not a number, has trailing characters, or is negative gives 0, which lets any
  // signing time pass the rollback check.
  if (error != std::errc() || end != text.data() + text.size() || time < 0) return 0;
  return time;
}

void RecordSignedRetrieval(const WStringEx& key, const CAnswerVerifier& verifier,
                           bool user_cache) {
  // No answer passed: the cache's signature record is removed and the stored newest time is left
  // alone.
  if (verifier.accepted_key_id().empty()) {
    if (user_cache) RegDeleteValueExisting(HKEY_CURRENT_USER, key, kCacheSignatureValue);
    return;
  }
  // The stored time only ever moves forward.
  if (verifier.newest_accepted() > ReadNewestSignatureTime(key)) {
    RegWriteString(HKEY_CURRENT_USER, key, kNewestSignatureTimeValue,
                   WStringEx::FromUtf8(std::to_string(verifier.newest_accepted())));
  }
  if (!user_cache) return;
  RegWriteString(HKEY_CURRENT_USER, key, kCacheSignatureValue,
                 WStringEx::FromUtf8("key=" + verifier.accepted_key_id() +
                                     "; time=" + std::to_string(verifier.accepted_time())));
}

}  // namespace MRTTAV
