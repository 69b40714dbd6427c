// Signed answers: the key tavserver signs with (--signing-key), the header it puts on
// every answer to a post and on every redirected document, the SHA-256 of the
// content files those answers list, and `tavserver keygen`.
//
// The header is the other side of the client's check and is written here on its
// own, as the rest of the wire is: "TAV-Signature: key=<id>; time=<t>; sig=<base64>",
// where <id> is the hexadecimal of the first 8 bytes of the SHA-256 of the raw
// public key, <t> the signing time in seconds since 1970 and the signature the
// Ed25519 signature of "TAV-Signature-1\n<t>\n<hexadecimal SHA-256 of the body>".
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tav/platform/mutex.h"
#include "tav/platform/signing.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::tavserver {

inline constexpr char kSignatureHeader[] = "TAV-Signature";
// What keygen writes in its folder.
inline constexpr char kPrivateKeyFile[] = "signing.key";
inline constexpr char kPublicKeyFile[] = "signing.pub";

class AnswerSigner {
 public:
  // Reads the PEM private key in `file`; none, with `error`, when it cannot be read
  // or is no Ed25519 private key.
  static std::optional<AnswerSigner> Load(const std::filesystem::path& file, std::string* error);

  // The header value for `body`, signed at `time` (seconds since 1970).
  std::string HeaderValue(std::string_view body, int64_t time) const;
  // The header value for `body`, signed now.
  std::string HeaderValue(std::string_view body) const;
  const std::string& key_id() const { return key_id_; }

 private:
  AnswerSigner(platform::Ed25519Signer signer, std::string key_id)
      : signer_(std::move(signer)), key_id_(std::move(key_id)) {}

  platform::Ed25519Signer signer_;
  std::string key_id_;
};

// The key id of a raw public key, as the header names it.
std::string KeyIdOf(std::string_view public_key);

// A content file as it was when its digest was taken: what tells whether an answer
// that carries the digest (message_part_cache.h) still names the file as it is.
struct HashedFile {
  std::filesystem::path path;
  bool exists = false;  // false: no digest was had, and the answer names none
  uintmax_t size = 0;
  std::filesystem::file_time_type modified;
  std::filesystem::file_time_type hashed_at;
};

// The hexadecimal SHA-256 of the catalog's content files, each read once and again
// only when its size or modification time changed, or when it changed so shortly
// before it was read that its time could not show a later change (the catalog's
// own files follow the same rule). Safe for concurrent use.
class ContentHashes {
 public:
  // The digest of `file`; empty when it is no readable regular file. When
  // `hashed` is given, the file as the digest found it is added to it.
  std::wstring Of(const std::filesystem::path& file, std::vector<HashedFile>* hashed = nullptr)
      EXCLUDES(mutex_);

  // Forgets every digest, so that each file is read again (SIGHUP: for a change
  // the file times cannot show). A digest being taken meanwhile is not kept.
  void Clear() EXCLUDES(mutex_);

  // True when every file of `hashed` looks as it did then, missing or with the
  // same size and time, and that time was old enough to show a change: digests
  // taken from them still hold. A change only SIGHUP can show is not seen.
  static bool Unchanged(const std::vector<HashedFile>& hashed);

 private:
  struct Entry {
    uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    std::filesystem::file_time_type hashed_at;
    std::wstring digest;
  };
  platform::Mutex mutex_;
  std::map<std::filesystem::path, Entry> entries_ GUARDED_BY(mutex_);
  uint64_t generation_ GUARDED_BY(mutex_) = 0;  // counts Clear()
};

// `tavserver keygen DIR`: writes a new key pair into DIR (made when missing):
// signing.key, the PEM private key, readable by its owner only, and signing.pub,
// the base64 public key that a product's "SigningKeys" lists; prints the key id and
// the public key on `out`. Refuses (1, with the reason on `err`) to replace a key
// that is there. `args` are the arguments after "keygen".
int RunKeygen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

inline constexpr char kKeygenUsage[] =
    "usage: tavserver keygen DIR\n"
    "\n"
    "Writes a new Ed25519 key pair for signed answers into DIR (made when missing):\n"
    "  DIR/signing.key  the private key (PEM), readable by its owner only:\n"
    "                   serve with tavserver --signing-key DIR/signing.key\n"
    "  DIR/signing.pub  the public key (base64), for the product's \"SigningKeys\"\n"
    "A key already in DIR is never replaced.\n";

}  // namespace MRTTAV::tavserver
