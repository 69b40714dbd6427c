// Ed25519 signatures and SHA-256 digests, on OpenSSL 3: what a signed answer of the
// message server needs on both sides of the wire.
//
// Keys travel as text: a private key as PEM (PKCS #8, what "openssl pkey" reads), a
// public key as the base64 of its 32 raw bytes, short enough for a registry value.
// Nothing here keeps state between calls; every call may run on any thread. No call
// throws; failures come back as a Status whose message says what failed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "tav/platform/status.h"

namespace MRTTAV::platform {

inline constexpr size_t kEd25519PublicKeySize = 32;
inline constexpr size_t kEd25519SignatureSize = 64;
inline constexpr size_t kSha256Size = 32;

struct Ed25519KeyPair {
  std::string private_key_pem;  // PKCS #8 PEM, unencrypted
  std::string public_key;       // the 32 raw bytes
};

// A fresh key pair from the system's random source.
StatusOr<Ed25519KeyPair> GenerateEd25519KeyPair();

// A private key ready to sign many messages.
class Ed25519Signer {
 public:
  // Reads a PEM private key; kInvalidArgument when it is no Ed25519 private key.
  static StatusOr<Ed25519Signer> FromPem(std::string_view pem);

  Ed25519Signer(Ed25519Signer&&) noexcept;
  Ed25519Signer& operator=(Ed25519Signer&&) noexcept;
  ~Ed25519Signer();

  // The 64-byte signature of `message`.
  StatusOr<std::string> Sign(std::string_view message) const;
  // The 32 raw bytes of the matching public key.
  const std::string& public_key() const { return public_key_; }

 private:
  struct Key;
  Ed25519Signer(std::unique_ptr<Key> key, std::string public_key);

  std::unique_ptr<Key> key_;
  std::string public_key_;
};

// True only when `signature` is a valid Ed25519 signature of `message` by the raw
// 32-byte `public_key`; a key or signature of the wrong size is false.
bool VerifyEd25519(std::string_view public_key, std::string_view message,
                   std::string_view signature);

// The SHA-256 digest of data that arrives in pieces.
class Sha256Digest {
 public:
  Sha256Digest();
  Sha256Digest(Sha256Digest&&) noexcept;
  Sha256Digest& operator=(Sha256Digest&&) noexcept;
  ~Sha256Digest();

  void Update(std::string_view bytes);
  // The 32 raw bytes of the digest of everything added; the digest starts afresh.
  std::string Finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The 32 raw bytes of the SHA-256 digest of `bytes`.
std::string Sha256(std::string_view bytes);

// Lower-case hexadecimal of `bytes`.
std::string HexEncode(std::string_view bytes);
// The bytes of hexadecimal text (either case); false for an odd length or another
// character.
bool HexDecode(std::string_view text, std::string* bytes);
// Standard base64 with padding.
std::string Base64Encode(std::string_view bytes);
// Strict standard base64: padding required, no blanks or line ends; false for
// anything else.
bool Base64Decode(std::string_view text, std::string* bytes);

}  // namespace MRTTAV::platform
