// Signed answers: a product that lists trusted keys takes an answer only when one
// of them signed it, recently, and not before the newest it already took; anything
// else is refused with the check in the log and leaves the cache as it was.
//
// A signing tavserver runs in this process behind a front server that passes its
// answers on, or re-signs, tampers with or strips them as each case asks.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "framework/retrieval/answer_verifier.h"
#include "framework/transport/response_signature.h"
#include "tav/platform/clock.h"
#include "tav/platform/signing.h"
#include "tav/registry.h"
#include "tav/registry_names.h"
#include "tests/retrieval/engine_fixture.h"
#include "tests/support/test_http_server.h"

namespace MRTTAV {
namespace {

namespace fs = std::filesystem;
using ::MRTTAV::testing::EngineTest;
using ::MRTTAV::testing::kProductKey;
using ::MRTTAV::testing::kServletPath;
using ::MRTTAV::testing::ReadFileBytes;
using ::MRTTAV::testing::TestHttpServer;

// Seconds in a day, used to sign answers 31 days in the past.
constexpr int64_t kDay = 24 * 60 * 60;

// Every file below `folder` with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  // Keyed by path, so comparing two snapshots finds any file that was added, removed or changed.
  // Folders alone are not recorded.
  std::map<std::string, std::string> files;
  // A cache that does not exist yet reads as no files, not as an error.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().string()] = ReadFileBytes(entry.path());
  }
  return files;
}

// A signing key pair. pem goes to the signing server and public_base64 goes into the trust list.
struct Key {
  platform::Ed25519Signer signer;
  std::string pem;
  std::string public_base64;

  // Each call generates a new pair, so a Key made inside a case matches nothing in the trust list.
  static Key Make() {
    platform::StatusOr<platform::Ed25519KeyPair> pair = platform::GenerateEd25519KeyPair();
    platform::StatusOr<platform::Ed25519Signer> signer =
        platform::Ed25519Signer::FromPem(pair->private_key_pem);
    return Key{std::move(*signer), pair->private_key_pem, platform::Base64Encode(pair->public_key)};
  }

  // Signs the time together with the SHA-256 of the body. A changed body byte, or a changed time
  // with the old signature kept, no longer matches, as the tamper cases expect.
  std::string Header(std::string_view body, int64_t time) const {
    ResponseSignature signature;
    signature.key_id = KeyIdOf(signer.public_key());
    signature.time = time;
    signature.signature = *signer.Sign(SignedText(time, platform::Sha256(body)));
    return FormatSignatureHeader(signature);
  }
};

// What the front server does to an answer of the signing server: its path, its
// body and its headers as they came.
using Change = std::function<void(const std::string& path, httplib::Response& answer)>;

class SignedAnswerTest : public EngineTest {
 protected:
  // trusted_ and other_ are already generated here, because members are initialized when the
  // fixture is constructed, before SetUp runs.
  void SetUp() override {
    EngineTest::SetUp();
    const fs::path key_file = root_.path() / "signing.key";
    testing::WriteFileBytes(key_file, trusted_.pem);
    tavserver::ServerOptions options;
    // Port 0 lets the system choose a free port, which Forward reads back through server_->port().
    options.port = 0;
    options.catalog = CatalogPath();
    options.signing_key = key_file;
    server_ = std::make_unique<tavserver::MessageServer>(options);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
    front_.SetHandler([this](const httplib::Request& request, httplib::Response& response) {
      Forward(request, response);
    });
    ASSERT_TRUE(front_.Start());
    // The engine only ever talks to the front server, so every answer passes through Forward and
    // change_.
    UseServer(front_.Url(kServletPath));
    // A rotation: the old key and the one the server signs with.
    Trust(other_.public_base64 + "; " + trusted_.public_base64);
  }

  // Entries in the list are separated by "; ".
  static void Trust(const std::string& keys) {
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kProductKey, kSigningKeysValue,
                               WStringEx::FromUtf8(keys)));
  }

  // Each request opens its own client to the signing server and passes the method, target and body
  // on.
  void Forward(const httplib::Request& request, httplib::Response& response) {
    httplib::Client client("127.0.0.1", server_->port());
    // The front server's address goes into the URLs the answer names.
    httplib::Headers headers{{"Host", "127.0.0.1:" + std::to_string(front_.port())}};
    httplib::Result result =
        request.method == "POST"
            ? client.Post(request.target, headers, request.body, "text/xml")
            : client.Get(request.target, headers);
    // A failed connection to the signing server reaches the engine as 502.
    if (!result) {
      response.status = 502;
      return;
    }
    response.status = result->status;
    response.body = result->body;
    // Only the content type and the signature header are passed on; every other header of the
    // signing server is dropped.
    for (const auto& [name, value] : result->headers) {
      if (name == "Content-Type" || name == kSignatureHeader) response.set_header(name, value);
    }
    // Runs after the answer is copied, so a case edits exactly what the engine will receive. The
    // path has no query, which IsPost relies on.
    if (change_) change_(request.path, response);
  }

  // A fresh message data object for each retrieval, released afterwards. Between calls, only the
  // registry and the cache files carry state.
  CMsgStatus Retrieve() {
    data_ = MakeMessageData();
    CMsgStatus status = data_->RetrieveMessages(false, true, false, true, true);
    data_.reset();
    return status;
  }

  // The user's application data, where the message caches are.
  fs::path CacheRoot() const { return root_.path() / "user"; }

  Key trusted_ = Key::Make();
  Key other_ = Key::Make();
  TestHttpServer front_;
  Change change_;
};

// Only the servlet path is the posted answer. Every other path is a URL the answer names, such as
// a download or a redirect target.
bool IsPost(const std::string& path) { return path == kServletPath; }

// httplib adds a header beside one of the same name: the old one goes first.
void Resign(httplib::Response& answer, const std::string& value) {
  // Erasing a key from httplib's header multimap removes every header of that name.
  answer.headers.erase(kSignatureHeader);
  answer.set_header(kSignatureHeader, value);
}

// The cases share one fixture and cache and run in table order. The first fills the cache, and the
// later ones depend on the newest signature time the earlier ones stored.
TEST_F(SignedAnswerTest, TakesOnlyAnswersATrustedKeySignedRecentlyAndNoOlderThanTheLast) {
  // One clock reading for all cases, so the cases signed at now and at now - 3600 stay an hour
  // apart.
  const int64_t now = platform::NowSeconds();
  struct Case {
    const char* name;
    const char* settings;  // the language's product.ini
    Change change;
    const char* check;  // in the log line of a refusal; nullptr: taken
  };
  const Case kCases[] = {
      {"signed by the server's trusted key", "", nullptr, nullptr},
      {"signed by the other trusted key", "",
       [&](const std::string& path, httplib::Response& answer) {
         // At the newest time taken so far: the same moment is no rollback.
         const int64_t newest = ReadNewestSignatureTime(kProductKey);
         // other_ was put into the trust list in SetUp, so this case covers the second key of the
         // rotation.
         if (IsPost(path)) Resign(answer, other_.Header(answer.body, newest));
       },
       nullptr},
      {"signed by an unknown key", "",
       [&](const std::string& path, httplib::Response& answer) {
         if (IsPost(path)) Resign(answer, Key::Make().Header(answer.body, now));
       },
       "signed by an unknown key"},
      {"one byte of the body changed", "",
       [](const std::string& path, httplib::Response& answer) {
         if (!IsPost(path)) return;
         const size_t at = answer.body.find("title=\"One\"");
         // "title=\"One\"" has O at offset 7, so One becomes Nne: one byte differs and the length
         // stays the same.
         answer.body[at + 7] = 'N';
       },
       "signature does not match the answer"},
      {"the time changed", "",
       [&](const std::string& path, httplib::Response& answer) {
         if (!IsPost(path)) return;
         std::string header = answer.get_header_value(kSignatureHeader);
         const size_t at = header.find("time=") + 5;
         // The first digit of the time becomes 2 if it was 1, otherwise 1, so the time always
         // differs while the signature stays the old one.
         header[at] = header[at] == '1' ? '2' : '1';
         Resign(answer, header);
       },
       "signature does not match the answer"},
      {"no signature", "",
       [](const std::string& path, httplib::Response& answer) {
         if (IsPost(path)) answer.headers.erase(kSignatureHeader);
       },
       "signature missing"},
      {"signed 31 days ago", "",
       [&](const std::string& path, httplib::Response& answer) {
         if (IsPost(path)) {
           // One day past the 30-day limit named in the expected check.
           Resign(answer, trusted_.Header(answer.body, now - 31 * kDay));
         }
       },
       "older than 30 days"},
      {"signed before the last answer taken", "",
       [&](const std::string& path, httplib::Response& answer) {
         if (IsPost(path)) {
           // Within 30 days, but earlier than the times the previous taken cases stored, which
           // were now or later.
           Resign(answer, trusted_.Header(answer.body, now - 3600));
         }
       },
       "is older than the last accepted"},
      {"a redirected answer without signature", "[response]\nredirect = v3\n",
       [](const std::string& path, httplib::Response& answer) {
         if (!IsPost(path)) answer.headers.erase(kSignatureHeader);
       },
       "signature missing"},
      {"a signed redirected answer", "[response]\nredirect = v3\n", nullptr, nullptr},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    SetLanguageSettings(row.settings);
    change_ = row.change;
    // Recorded before retrieving, so a refusal can be shown to leave the files and the stored
    // signature exactly as they were.
    const std::map<std::string, std::string> before = Snapshot(CacheRoot());
    const WStringEx signature_before =
        RegReadString(HKEY_CURRENT_USER, kProductKey, kCacheSignatureValue);
    // Only the log written by this case is examined.
    const size_t log_before = ReadLog().size();

    const CMsgStatus status = Retrieve();
    const std::string log = ReadLog().substr(log_before);
    if (row.check == nullptr) {
      EXPECT_EQ(status.GetCode(), 0) << status.GetDetail().ToUtf8();
      EXPECT_EQ(log.find("Signed answer refused"), std::string::npos) << log;
      // A taken answer leaves a cache signature in the registry.
      EXPECT_NE(RegReadString(HKEY_CURRENT_USER, kProductKey, kCacheSignatureValue), L"");
      continue;
    }
    // Every refusal is reported to the caller as invalid XML.
    EXPECT_EQ(status.GetCode(), CMsgStatus::kInvalidXml);
    EXPECT_FALSE(before.empty()) << "the first case fills the cache";
    EXPECT_NE(log.find(std::string("Signed answer refused (")), std::string::npos) << log;
    EXPECT_NE(log.find(row.check), std::string::npos) << log;
    EXPECT_EQ(Snapshot(CacheRoot()), before);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kProductKey, kCacheSignatureValue),
              signature_before);
    // For redirect cases, the log must also name the answer that was followed.
    if (std::string(row.settings).find("redirect") != std::string::npos) {
      EXPECT_NE(log.find("/responses/messages.xml"), std::string::npos) << log;
    }
  }
}

TEST_F(SignedAnswerTest, ADownloadWhoseBytesAreNotThoseItsAnswerSignedIsNotStored) {
  change_ = [](const std::string& path, httplib::Response& answer) {
    // Changes the first byte of m2's downloaded content only. The posted answer and its signature
    // are untouched.
    if (path == "/content/m2.html") answer.body[0] = '!';
  };
  // A download that does not match its hash does not fail the retrieval: m2 is still listed, but
  // its body is not stored.
  EXPECT_EQ(Retrieve().GetCode(), 0);
  // Retrieve releases data_, so a new object is made to find the messages folder.
  data_ = MakeMessageData();
  const fs::path messages = Path(data_->GetMessagesFolder(true));
  EXPECT_EQ(StoredIds(messages / "Messages.xml"), "m1,m2");
  EXPECT_EQ(ReadFileBytes(messages / "m1/body.html"), "<p>one</p>") << "inline content is signed";
  EXPECT_FALSE(fs::exists(messages / "m2/body.html"));
  EXPECT_NE(ReadLog().find("Download does not match its signed hash URL: http://127.0.0.1:"),
            std::string::npos);

  change_ = nullptr;
  // With the download passed through unchanged, the next retrieval stores m2's body.
  EXPECT_EQ(Retrieve().GetCode(), 0);
  EXPECT_EQ(ReadFileBytes(messages / "m2/body.html"), testing::kM2Content);
}

// A list in which no key reads still asks for signatures: a broken setting must not
// turn the check off.
TEST_F(SignedAnswerTest, AKeyListInWhichNoKeyReadsRefusesEveryAnswer) {
  // Neither entry reads as a key, yet signatures are still demanded, so every answer is refused as
  // signed by an unknown key.
  Trust("not-a-key; AAAA");
  EXPECT_EQ(Retrieve().GetCode(), CMsgStatus::kInvalidXml);
  const std::string log = ReadLog();
  EXPECT_NE(log.find("Signing key ignored, not a base64 Ed25519 public key: not-a-key"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Signed answer refused (signed by an unknown key"), std::string::npos) << log;
  // The refused answer created no cache folder.
  EXPECT_FALSE(fs::exists(CacheRoot() / "Mirat"));
}

TEST_F(SignedAnswerTest, WithoutKeysAnUnsignedAnswerIsTakenAsBefore) {
  // With no key list at all, answers are taken without signatures, even when every signature
  // header is stripped.
  ASSERT_TRUE(RegDeleteValueExisting(HKEY_LOCAL_MACHINE, kProductKey, kSigningKeysValue));
  change_ = [](const std::string&, httplib::Response& answer) {
    answer.headers.erase(kSignatureHeader);
  };
  EXPECT_EQ(Retrieve().GetCode(), 0);
  data_ = MakeMessageData();
  EXPECT_EQ(ReadFileBytes(Path(data_->GetMessagesFolder(true)) / "m2/body.html"),
            testing::kM2Content);
  // Nothing signed was taken, so no cache signature is stored.
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, kProductKey, kCacheSignatureValue), L"");
}

}  // namespace
}  // namespace MRTTAV
