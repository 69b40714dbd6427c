// The check of signed answers: whether a product takes only answers its trusted
// keys signed (registry_names.h, "Signed answers"), and for such a product whether
// one answer passes.
//
// An answer passes when it carries one signature header that reads
// (framework/transport/response_signature.h), names a trusted key, is a valid
// signature of the body and time, and its time is neither more than a day ahead of
// this machine's clock, nor older than the maximum age, nor older than the newest
// signing time the product already took (a rollback to an older catalog). A
// refused answer is treated as an invalid response: nothing of it is stored.
//
// A verifier serves one retrieval on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/transport/response_signature.h"
#include "tav/msg_status.h"
#include "tav/platform/status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

inline constexpr int64_t kDefaultSignatureMaxAgeDays = 30;
// A server clock ahead of the client's by less than this is not held against it.
inline constexpr int64_t kSignatureClockSkewSeconds = 24 * 60 * 60;

struct SigningPolicy {
  // The "SigningKeys" value was set: answers must be signed, even when none of its
  // keys reads (then every answer is refused, which is what a broken list must give).
  bool required = false;
  std::vector<std::string> keys;  // raw 32-byte public keys
  int64_t max_age_seconds = kDefaultSignatureMaxAgeDays * 24 * 60 * 60;
};

// The policy of the product key `key`. A key of the list that is no base64 Ed25519
// public key is logged and left out.
SigningPolicy ReadSigningPolicy(const WStringEx& key);

class CAnswerVerifier {
 public:
  // `newest_accepted`: the newest signing time taken before; `now`: seconds since 1970.
  CAnswerVerifier(SigningPolicy policy, int64_t newest_accepted, int64_t now);

  bool required() const { return policy_.required; }

  // Ok when `answer` passes; it is then the newest accepted. Otherwise the check
  // it failed, in words for the log ("signed by an unknown key 0123456789abcdef").
  platform::Status Check(const ReceivedAnswer& answer);

  // The status of a refused answer from `url`, after its log line
  // "Signed answer refused (<check>) URL: <url>".
  static CMsgStatus Refuse(const platform::Status& why, const WStringEx& url);

  int64_t newest_accepted() const { return newest_; }
  // The key and time of the last answer that passed; empty before one did.
  const std::string& accepted_key_id() const { return accepted_key_id_; }
  int64_t accepted_time() const { return accepted_time_; }

 private:
  SigningPolicy policy_;
  std::vector<std::string> key_ids_;  // of policy_.keys, in their order
  int64_t newest_;
  int64_t now_;
  std::string accepted_key_id_;
  int64_t accepted_time_ = 0;
};

// The newest signing time the product of `key` took; 0 when none.
int64_t ReadNewestSignatureTime(const WStringEx& key);
// After a retrieval stored what its answers brought: keeps the newest signing time
// and, for a retrieval of the user's caches (`user_cache`; not of the preloaded
// one), which signature the cache came from (removed when `verifier` took none).
void RecordSignedRetrieval(const WStringEx& key, const CAnswerVerifier& verifier, bool user_cache);

}  // namespace MRTTAV
