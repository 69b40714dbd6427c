// The signature header's text: what reads as a signature and what does not.
#include <gtest/gtest.h>

#include <string>

#include "framework/transport/response_signature.h"
#include "tav/platform/signing.h"

namespace MRTTAV {
namespace {

// Base64 of 64 bytes, the signature length the parser accepts; the row with 63 bytes shows that a
// shorter one is refused.
const std::string kSig = platform::Base64Encode(std::string(64, '\x5a'));

TEST(ParseSignatureHeader, ReadsTheThreeFieldsAndRefusesEverythingElse) {
  struct Case {
    const char* name;
    std::string value;
    bool valid;
  };
  // The rows fix the format: the names key, time and sig, each exactly once, in lower case and in
  // any order. Pairs are separated by ';', with blanks and tabs allowed around a pair but not
  // inside a value, and no ';' after the last pair. Key is 16 lower-case hex digits; time is plain
  // decimal digits with no sign, and a 19-digit time is refused.
  const Case kCases[] = {
      {"as written", "key=0123456789abcdef; time=1765000000; sig=" + kSig, true},
      {"any order, no blanks", "sig=" + kSig + ";time=1765000000;key=0123456789abcdef", true},
      {"blanks and tabs around", " key=0123456789abcdef ;\ttime=1765000000 ; sig=" + kSig + " ",
       true},
      {"missing sig", "key=0123456789abcdef; time=1765000000", false},
      {"missing key", "time=1765000000; sig=" + kSig, false},
      {"empty", "", false},
      {"field twice", "key=0123456789abcdef; key=0123456789abcdef; time=1; sig=" + kSig, false},
      {"unknown field", "key=0123456789abcdef; time=1; sig=" + kSig + "; alg=rsa", false},
      {"trailing separator", "key=0123456789abcdef; time=1; sig=" + kSig + ";", false},
      {"upper-case key id", "key=0123456789ABCDEF; time=1; sig=" + kSig, false},
      {"short key id", "key=0123456789abcde; time=1; sig=" + kSig, false},
      {"negative time", "key=0123456789abcdef; time=-1; sig=" + kSig, false},
      {"signed time", "key=0123456789abcdef; time=+1; sig=" + kSig, false},
      {"time with letters", "key=0123456789abcdef; time=12x; sig=" + kSig, false},
      {"empty time", "key=0123456789abcdef; time=; sig=" + kSig, false},
      {"time too long", "key=0123456789abcdef; time=1234567890123456789; sig=" + kSig, false},
      {"signature of 63 bytes",
       "key=0123456789abcdef; time=1; sig=" + platform::Base64Encode(std::string(63, 'x')), false},
      {"signature not base64", "key=0123456789abcdef; time=1; sig=" + kSig.substr(1) + "!", false},
      {"blank inside a value", "key=0123456789abcdef; time=17 65; sig=" + kSig, false},
      {"name in another case", "KEY=0123456789abcdef; time=1; sig=" + kSig, false},
  };
  for (const Case& c : kCases) {
    platform::StatusOr<ResponseSignature> parsed = ParseSignatureHeader(c.value);
    EXPECT_EQ(parsed.ok(), c.valid) << c.name;
    if (!parsed.ok()) {
      // Every refusal, whatever its cause, reports kInvalidArgument.
      EXPECT_EQ(parsed.status().code(), platform::StatusCode::kInvalidArgument) << c.name;
    }
  }
}

TEST(ParseSignatureHeader, ReadsWhatFormatWrites) {
  // The signature field holds the raw 64 bytes, not Base64, so the round trip shows that Format
  // encodes it and Parse decodes it back.
  ResponseSignature signature{"00ff00ff00ff00ff", 1765432100, std::string(64, '\x01')};
  platform::StatusOr<ResponseSignature> parsed =
      ParseSignatureHeader(FormatSignatureHeader(signature));
  ASSERT_TRUE(parsed.ok()) << parsed.status().message();
  EXPECT_EQ(parsed->key_id, signature.key_id);
  EXPECT_EQ(parsed->time, signature.time);
  EXPECT_EQ(parsed->signature, signature.signature);
}

TEST(SignedText, BindsTheTimeAndTheBody) {
  const std::string body = platform::Sha256("body");
  // The signed text is a fixed first line, then the time in decimal, then the hex of the body
  // digest, joined by newlines; so changing either the time or the body changes it, as the next
  // two lines check.
  EXPECT_EQ(SignedText(12, body), "TAV-Signature-1\n12\n" + platform::HexEncode(body));
  EXPECT_NE(SignedText(12, body), SignedText(13, body));
  EXPECT_NE(SignedText(12, body), SignedText(12, platform::Sha256("bodz")));
}

}  // namespace
}  // namespace MRTTAV
