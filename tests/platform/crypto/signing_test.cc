// Ed25519 keys, signatures and SHA-256 over OpenSSL, and the text forms keys travel in.
#include <gtest/gtest.h>

#include <string>

#include "tav/platform/signing.h"

namespace MRTTAV::platform {
namespace {

TEST(Ed25519, SignsWithAGeneratedKeyAndVerifiesOnlyTheSameMessageByTheSameKey) {
  StatusOr<Ed25519KeyPair> pair = GenerateEd25519KeyPair();
  ASSERT_TRUE(pair.ok()) << pair.status().message();
  EXPECT_EQ(pair->public_key.size(), kEd25519PublicKeySize);
  EXPECT_NE(pair->private_key_pem.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);

  StatusOr<Ed25519Signer> signer = Ed25519Signer::FromPem(pair->private_key_pem);
  ASSERT_TRUE(signer.ok()) << signer.status().message();
  EXPECT_EQ(signer->public_key(), pair->public_key);
  StatusOr<std::string> signature = signer->Sign("the message");
  ASSERT_TRUE(signature.ok());
  ASSERT_EQ(signature->size(), kEd25519SignatureSize);

  StatusOr<Ed25519KeyPair> other = GenerateEd25519KeyPair();
  ASSERT_TRUE(other.ok());
  std::string flipped = *signature;
  flipped[10] ^= 1;
  EXPECT_TRUE(VerifyEd25519(pair->public_key, "the message", *signature));
  EXPECT_FALSE(VerifyEd25519(pair->public_key, "the messagf", *signature));
  EXPECT_FALSE(VerifyEd25519(pair->public_key, "the message", flipped));
  EXPECT_FALSE(VerifyEd25519(other->public_key, "the message", *signature));
  EXPECT_FALSE(VerifyEd25519(pair->public_key.substr(1), "the message", *signature));
  EXPECT_FALSE(VerifyEd25519(pair->public_key, "the message", signature->substr(1)));
}

TEST(Ed25519, RefusesAPemThatIsNoEd25519PrivateKey) {
  EXPECT_EQ(Ed25519Signer::FromPem("not a key").status().code(), StatusCode::kInvalidArgument);
  // An RSA key is a private key, but not one that signs answers.
  const char kRsa[] =
      "-----BEGIN PRIVATE KEY-----\n"
      "MIIBUwIBADANBgkqhkiG9w0BAQEFAASCAT0wggE5AgEAAkEAuHNk8t7uyFZOXo3T\n"
      "mg8XRXer47dApJl+EBLqTRgtXdPJ3lj7vvS+U1imRDp4Jj+HdODgB1cHwaym/AdZ\n"
      "3ijppQIDAQABAkArG+UrEklyjyFP3gvnhMFmnfqRhSHZlnotHY6fKBhqRhDc+gbz\n"
      "rcW9wmMvJ6NSVytoOwEYCU/SZJP9y/0qlULBAiEA3nMzc0Qt4+2A/UyKQsj2jkQJ\n"
      "40HmrvJuV5leZWeYUDUCIQDURQqxSDTao781jVOsv7xeCHhM3Ieyrsd4k+o0cwxB\n"
      "sQIgN+IY+swV+zyfOwMPeNejmPnewgi8OxcMQVV2MWNlEEECIDtEE5ov6OHquiY/\n"
      "kU84MWWnw77iC9ktx2+5DLkcLh3hAiBcxyqv2rx0CO9v16gq6K97Br4TFykERJGv\n"
      "21vLLLYXFw==\n"
      "-----END PRIVATE KEY-----\n";
  StatusOr<Ed25519Signer> rsa = Ed25519Signer::FromPem(kRsa);
  ASSERT_FALSE(rsa.ok());
  EXPECT_EQ(rsa.status().code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(rsa.status().message(), "not an Ed25519 private key");
}

TEST(Sha256, GivesTheStandardDigestWholeAndInPieces) {
  EXPECT_EQ(HexEncode(Sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(HexEncode(Sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256Digest digest;
  digest.Update("a");
  digest.Update("");
  digest.Update("bc");
  EXPECT_EQ(digest.Finish(), Sha256("abc"));
  EXPECT_EQ(digest.Finish(), Sha256("")) << "a finished digest starts afresh";
}

TEST(Base64, DecodesOnlyTheOneStandardTextOfEachByteString) {
  struct Case {
    const char* text;
    bool valid;
    const char* bytes;
  };
  const Case kCases[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"Zm9vYmFy", true, "foobar"},
      {"Zg", false, ""},          // padding left out
      {"Zh==", false, ""},        // bits beyond the byte set
      {"Zm9=", false, ""},        // bits beyond the two bytes set
      {"Zm 9v", false, ""},       // a blank
      {"Zm9v\n", false, ""},      // a line end
      {"Zg==Zg==", false, ""},    // padding inside
      {"Zm-v", false, ""},        // the URL alphabet
      {"=Zg=", false, ""},
  };
  for (const Case& c : kCases) {
    std::string bytes = "untouched";
    EXPECT_EQ(Base64Decode(c.text, &bytes), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
      EXPECT_EQ(Base64Encode(bytes), c.text);
    }
  }
}

}  // namespace
}  // namespace MRTTAV::platform
