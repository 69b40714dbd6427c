/*
 * Wraps OpenSSL's EVP interface for Ed25519 key generation, signing and verification and for
 * SHA-256, and adds hex and Base64 coding. Each OpenSSL object is held in a unique_ptr with a
 * matching free functor, so every early return releases it. Key and signing failures become Status
 * values that carry the text of OpenSSL's oldest queued error, and that queue is emptied
 * afterwards so later calls on the thread start clean. An Ed25519Signer is built through FromPem,
 * which checks the key type and caches the raw public key. A Sha256Digest is fed by Update and
 * restarts itself in Finish, so one object can hash several streams in turn.
 */
#include "tav/platform/signing.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <utility>

namespace MRTTAV::platform {
namespace {

// These deleters let unique_ptr free each OpenSSL object on every path out of a function,
// including the early error returns below.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// What OpenSSL says of its last failure, after `what`; its error queue is emptied so
// that the next call on this thread starts clean.
std::string OpenSslError(std::string_view what) {
  std::string text(what);
  // ERR_get_error removes and returns only the oldest queued code; ERR_clear_error below drops
  // whatever else is queued.
  unsigned long code = ERR_get_error();
  if (code != 0) {
    // ERR_error_string_n truncates to the buffer and terminates it, so a long message is cut
    // rather than overrunning.
    std::array<char, 256> buffer{};
    ERR_error_string_n(code, buffer.data(), buffer.size());
    text += ": ";
    text += buffer.data();
  }
  ERR_clear_error();
  return text;
}

// The buffer is sized for exactly kEd25519PublicKeySize, and a different reported size counts as
// corruption, so callers get exactly that many bytes or an error.
StatusOr<std::string> RawPublicKey(EVP_PKEY* key) {
  std::string raw(kEd25519PublicKeySize, '\0');
  size_t size = raw.size();
  if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &size) != 1 ||
      size != kEd25519PublicKeySize) {
    return Status::Corrupt(OpenSslError("reading the Ed25519 public key"));
  }
  return raw;
}

}  // namespace

StatusOr<Ed25519KeyPair> GenerateEd25519KeyPair() {
  // The context must be created and keygen-initialised before EVP_PKEY_keygen; a null context
  // short-circuits straight to the error.
  PkeyCtx context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* made = nullptr;
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_keygen(context.get(), &made) != 1) {
    return Status::IoError(OpenSslError("generating an Ed25519 key"));
  }
  // From here the key is owned and freed on every return.
  Pkey key(made);
  Bio bio(BIO_new(BIO_s_mem()));
  // With no cipher and no passphrase the private key is written as unencrypted PEM.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                       nullptr) != 1) {
    return Status::IoError(OpenSslError("writing the Ed25519 private key"));
  }
  char* data = nullptr;
  // The pointer goes into the BIO's own buffer, which is not NUL-terminated, so the returned
  // length is used and the bytes are copied before bio is freed.
  long size = BIO_get_mem_data(bio.get(), &data);
  Ed25519KeyPair pair;
  pair.private_key_pem.assign(data, static_cast<size_t>(size));
  StatusOr<std::string> raw = RawPublicKey(key.get());
  if (!raw.ok()) return raw.status();
  pair.public_key = std::move(*raw);
  return pair;
}

// Keeps the OpenSSL key type out of the header; the signer owns it through key_.
struct Ed25519Signer::Key {
  Pkey key;
};

Ed25519Signer::Ed25519Signer(std::unique_ptr<Key> key, std::string public_key)
    : key_(std::move(key)), public_key_(std::move(public_key)) {}
Ed25519Signer::Ed25519Signer(Ed25519Signer&&) noexcept = default;
Ed25519Signer& Ed25519Signer::operator=(Ed25519Signer&&) noexcept = default;
Ed25519Signer::~Ed25519Signer() = default;

StatusOr<Ed25519Signer> Ed25519Signer::FromPem(std::string_view pem) {
  // The memory BIO reads pem in place, so pem only has to outlive this call.
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return Status::IoError(OpenSslError("reading a private key"));
  Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return Status::InvalidArgument(OpenSslError("not a PEM private key"));
  // PEM parsing accepts any private key type (RSA, EC, ...); only Ed25519 keys are let through.
  if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    return Status::InvalidArgument("not an Ed25519 private key");
  }
  // The public key is derived once here, so public_key_ needs no OpenSSL call later.
  StatusOr<std::string> raw = RawPublicKey(key.get());
  if (!raw.ok()) return raw.status();
  auto held = std::make_unique<Key>();
  held->key = std::move(key);
  return Ed25519Signer(std::move(held), std::move(*raw));
}

StatusOr<std::string> Ed25519Signer::Sign(std::string_view message) const {
  // Ed25519 in OpenSSL signs only in one shot with EVP_DigestSign, so the whole message goes in a
  // single call on a fresh context, and a signature of any other size than kEd25519SignatureSize
  // is treated as a failure.
  MdCtx context(EVP_MD_CTX_new());
  std::string signature(kEd25519SignatureSize, '\0');
  size_t size = signature.size();
  // Ed25519 hashes the message itself: no digest is named.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_->key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      size != kEd25519SignatureSize) {
    return Status::IoError(OpenSslError("signing with Ed25519"));
  }
  return signature;
}

bool VerifyEd25519(std::string_view public_key, std::string_view message,
                   std::string_view signature) {
  // A key or signature of the wrong length is refused before OpenSSL is touched; the result is
  // only a bool, with no reason.
  if (public_key.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize) {
    return false;
  }
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                       reinterpret_cast<const unsigned char*>(public_key.data()),
                                       public_key.size()));
  MdCtx context(EVP_MD_CTX_new());
  // The chain stops at the first failure, and EVP_DigestVerify counts only when it returns 1; 0
  // (mismatch) and negative values (errors) both give false.
  bool valid =
      key && context &&
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1;
  // A refused signature leaves its reason queued; this thread's next call must not see it.
  ERR_clear_error();
  return valid;
}

// `usable` records whether every step since the last Start succeeded; once it is false, Update
// ignores input and Finish returns empty, so a digest of partial data is never produced.
struct Sha256Digest::Context {
  MdCtx context{EVP_MD_CTX_new()};
  bool usable = false;

  void Start() {
    usable = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
  }
};

// Starting here lets Update be called right after construction.
Sha256Digest::Sha256Digest() : context_(std::make_unique<Context>()) { context_->Start(); }
Sha256Digest::Sha256Digest(Sha256Digest&&) noexcept = default;
Sha256Digest& Sha256Digest::operator=(Sha256Digest&&) noexcept = default;
Sha256Digest::~Sha256Digest() = default;

void Sha256Digest::Update(std::string_view bytes) {
  if (context_->usable && EVP_DigestUpdate(context_->context.get(), bytes.data(), bytes.size()) != 1) {
    context_->usable = false;
  }
}

std::string Sha256Digest::Finish() {
  // The result is the raw digest bytes, kSha256Size long, not text; HexEncode turns them into
  // text.
  std::string digest(kSha256Size, '\0');
  unsigned int size = 0;
  const bool done =
      context_->usable &&
      EVP_DigestFinal_ex(context_->context.get(), reinterpret_cast<unsigned char*>(digest.data()),
                         &size) == 1 &&
      size == kSha256Size;
  // Restarting after every Finish, failed or not, lets the same object hash a new stream from
  // scratch.
  context_->Start();
  // A digest that could not be computed is empty, and so matches no expected one.
  if (!done) digest.clear();
  return digest;
}

// One-shot form; like Finish it returns an empty string if hashing fails.
std::string Sha256(std::string_view bytes) {
  Sha256Digest digest;
  digest.Update(bytes);
  return digest.Finish();
}

// Lowercase, high nibble first: the byte 0x3c becomes "3c", and empty input gives empty text.
std::string HexEncode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Accepts either case: "aF" gives 10 * 16 + 15 = 175. Odd length or any non-hex character returns
// false and leaves *bytes untouched, because output is built aside and moved in only on success.
bool HexDecode(std::string_view text, std::string* bytes) {
  if (text.size() % 2 != 0) return false;
  std::string out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]), low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
  }
  *bytes = std::move(out);
  return true;
}

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Standard alphabet with '=' padding. For "M" (0x4D), left = 1 and group = 0x4D0000, giving
// indexes 19 and 16, that is "TQ", then "==" for the missing bytes.
std::string Base64Encode(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    text += kBase64Alphabet[(group >> 18) & 63];
    text += kBase64Alphabet[(group >> 12) & 63];
    text += left > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=';
    text += left > 2 ? kBase64Alphabet[group & 63] : '=';
  }
  return text;
}

// Length must be a multiple of 4, and padding is recognised only in the last group; an '='
// anywhere else maps to -1 and fails, and so does whitespace. Empty text decodes to empty bytes.
// For "TQ==", padding is 2, the values 19 and 16 give group 0x4D0000, and the output is the single
// byte 0x4D.
bool Base64Decode(std::string_view text, std::string* bytes) {
  if (text.size() % 4 != 0) return false;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // A last group like "ab=c" gets padding 0, so its '=' is decoded, gets -1 and is rejected.
    const size_t padding = !last ? 0 : text[i + 3] != '=' ? 0 : text[i + 2] != '=' ? 1 : 2;
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      int value = j < 4 - padding ? Base64Value(text[i + j]) : 0;
      if (value < 0) return false;
      group = (group << 6) | static_cast<uint32_t>(value);
    }
    // The bits that padding leaves over must be zero: one text per byte string.
    if ((padding == 1 && (group & 0xff) != 0) || (padding == 2 && (group & 0xffff) != 0)) {
      return false;
    }
    out += static_cast<char>((group >> 16) & 0xff);
    if (padding < 2) out += static_cast<char>((group >> 8) & 0xff);
    if (padding < 1) out += static_cast<char>(group & 0xff);
  }
  *bytes = std::move(out);
  return true;
}

}  // namespace MRTTAV::platform
