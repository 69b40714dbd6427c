// tavserver's signed answers through the built program: keygen's key pair, the
// signature on every answer to a post, and the hashes of the files it lists.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "framework/transport/response_signature.h"
#include "tav/platform/signing.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_root.h"
#include "tests/tavserver/request_documents.h"
#include "tests/tavserver/tavserver_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kExampleCatalog = fs::path(TAV_SOURCE_DIR) / "examples/catalog";

class TavserverSigningTest : public TempRootTest {
 protected:
  fs::path ErrorFile() const { return root_.path() / "stderr.txt"; }
  std::string ErrorText() const { return ReadFileBytes(ErrorFile()); }

  // Runs `tavserver keygen <folder>`; its exit code, standard output in `out`.
  int Keygen(const fs::path& folder, std::string* out) {
    ServerProcess program;
    int exit_code = -1;
    EXPECT_TRUE(program.Run({"keygen", folder.string()}, ErrorFile(), &exit_code, out));
    return exit_code;
  }
};

TEST_F(TavserverSigningTest, KeygenWritesAPrivateKeyOnlyItsOwnerReadsAndNeverReplacesOne) {
  const fs::path keys = root_.path() / "keys";
  std::string out;
  ASSERT_EQ(Keygen(keys, &out), 0) << ErrorText();
  struct stat st {};
  ASSERT_EQ(stat((keys / "signing.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string public_key;
  std::string text = ReadFileBytes(keys / "signing.pub");
  ASSERT_FALSE(text.empty());
  ASSERT_TRUE(platform::Base64Decode(text.substr(0, text.size() - 1), &public_key)) << text;
  EXPECT_EQ(public_key.size(), platform::kEd25519PublicKeySize);
  EXPECT_NE(out.find("key id " + KeyIdOf(public_key) + "\n"), std::string::npos) << out;
  EXPECT_EQ(std::distance(fs::directory_iterator(keys), fs::directory_iterator()), 2)
      << "nothing staged is left";

  const std::string private_key = ReadFileBytes(keys / "signing.key");
  EXPECT_EQ(Keygen(keys, &out), 1);
  EXPECT_NE(ErrorText().find("holds a key pair already"), std::string::npos) << ErrorText();
  EXPECT_EQ(ReadFileBytes(keys / "signing.key"), private_key);
}

TEST_F(TavserverSigningTest, SignsEveryAnswerToAPostAndHashesTheFilesItNames) {
  const fs::path keys = root_.path() / "keys";
  std::string out;
  ASSERT_EQ(Keygen(keys, &out), 0) << ErrorText();
  std::string public_key;
  const std::string text = ReadFileBytes(keys / "signing.pub");
  ASSERT_TRUE(platform::Base64Decode(text.substr(0, text.size() - 1), &public_key));

  // The example, with the hashes its update's job carries taken out: the server
  // puts them in.
  const fs::path catalog = root_.path() / "catalog";
  fs::copy(kExampleCatalog, catalog, fs::copy_options::recursive);
  const fs::path updates = catalog / "1111_3333/en/messages.xml";
  WriteFileBytes(updates, std::regex_replace(ReadFileBytes(updates),
                                             std::regex(" sha256=\"[0-9a-f]*\""), ""));
  ASSERT_EQ(ReadFileBytes(updates).find("sha256="), std::string::npos);

  ServerProcess server;
  ASSERT_TRUE(server.Start({"--listen", "127.0.0.1:0", "--catalog", catalog.string(),
                            "--signing-key", (keys / "signing.key").string()},
                           ErrorFile()))
      << ErrorText();
  httplib::Client client("127.0.0.1", server.port());
  LicenseInfo updater;
  updater.source = "3333";
  for (const LicenseInfo& product : {LicenseInfo(), updater}) {
    httplib::Result answer =
        client.Post("/servlet/MessageCenterServer", FullRequest(product), "text/xml");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    platform::StatusOr<ResponseSignature> signature =
        ParseSignatureHeader(answer->get_header_value("TAV-Signature"));
    ASSERT_TRUE(signature.ok()) << signature.status().message();
    EXPECT_EQ(signature->key_id, KeyIdOf(public_key));
    EXPECT_TRUE(platform::VerifyEd25519(
        public_key, SignedText(signature->time, platform::Sha256(answer->body)),
        signature->signature));

    platform::xml::Document document = ParseXml(answer->body);
    const std::vector<std::string> urls = Texts(document, "//downloads/download/@url");
    const std::vector<std::string> hashes = Texts(document, "//downloads/download/@sha256");
    EXPECT_EQ(urls.size(), hashes.size());
    for (size_t i = 0; i < urls.size() && i < hashes.size(); ++i) {
      const std::string path = urls[i].substr(server.base_url().size() + 1);
      EXPECT_EQ(hashes[i], platform::HexEncode(platform::Sha256(ReadFileBytes(catalog / path))))
          << urls[i];
    }
  }
  // The update's job: every file of its block names the hash of the file it is.
  httplib::Result answer =
      client.Post("/servlet/MessageCenterServer", FullRequest(updater), "text/xml");
  ASSERT_TRUE(answer);
  const std::string update = catalog.string() + "/content/1111_3333/en/update/";
  for (const char* file : {"install.sh", "release-notes.txt"}) {
    const std::string expected =
        "sha256=\"" + platform::HexEncode(platform::Sha256(ReadFileBytes(update + file))) + "\"";
    EXPECT_NE(Text(ParseXml(answer->body), "//content[@type='detail']").find(expected),
              std::string::npos)
        << file;
  }
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

TEST_F(TavserverSigningTest, AKeyThatIsNoEd25519PrivateKeyStopsTheStart) {
  WriteFileBytes(root_.path() / "bad.key", "not a key\n");
  ServerProcess server;
  int exit_code = 0;
  std::string out;
  ASSERT_TRUE(server.Run({"--listen", "127.0.0.1:0", "--signing-key",
                          (root_.path() / "bad.key").string()},
                         ErrorFile(), &exit_code, &out));
  EXPECT_EQ(exit_code, 1);
  EXPECT_NE(ErrorText().find("cannot be used"), std::string::npos) << ErrorText();
  EXPECT_NE(ErrorText().find("tavserver keygen DIR"), std::string::npos) << ErrorText();
}

}  // namespace
}  // namespace MRTTAV::testing

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

// A signing server in-process, so that the test sees whether an answer's message
// responses were built or taken from the bytes it shares between clients.
class SignedSharedPartsTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    platform::StatusOr<platform::Ed25519KeyPair> pair = platform::GenerateEd25519KeyPair();
    ASSERT_TRUE(pair.ok()) << pair.status().message();
    public_key_ = pair->public_key;
    signing_key_ = root_.path() / "signing.key";
    WriteFileBytes(signing_key_, pair->private_key_pem);
  }

  // Files written a moment ago are read at every lookup (their times are coarse);
  // these have been quiet for an hour, all with the time quiet_.
  void Quiet() {
    quiet_ = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::recursive_directory_iterator(CatalogPath())) {
      if (entry.is_regular_file()) fs::last_write_time(entry.path(), quiet_);
    }
  }
  // Writes the content file m2.html with the time the others have.
  void RewriteM2(const std::string& text) {
    WriteCatalogFile("content/m2.html", text);
    fs::last_write_time(CatalogPath("content/m2.html"), quiet_);
  }

  // Posts `body`, checks that the answer is signed by the key over its bytes, and
  // returns the sha256 it gives /content/m2.html.
  std::string PostSigned(const std::string& body) {
    httplib::Result answer = Post(body);
    if (!answer || answer->status != 200) {
      ADD_FAILURE() << "no answer";
      return {};
    }
    platform::StatusOr<ResponseSignature> signature =
        ParseSignatureHeader(answer->get_header_value("TAV-Signature"));
    if (!signature.ok()) {
      ADD_FAILURE() << signature.status().message();
      return {};
    }
    EXPECT_TRUE(platform::VerifyEd25519(
        public_key_, SignedText(signature->time, platform::Sha256(answer->body)),
        signature->signature));
    return Text(ParseXml(answer->body),
                "/multipart/response[@type='messages']//download[contains(@url, "
                "'/content/m2.html')]/@sha256");
  }

  static std::string HashOf(const std::string& bytes) {
    return platform::HexEncode(platform::Sha256(bytes));
  }

  std::string public_key_;
  fs::file_time_type quiet_;
};

// The shared message responses carry the files' hashes, the signature covers each
// answer as sent (its per-request cookies too), a file that changes gets its new
// hash, and a change its size and time do not show is seen after a reload.
TEST_F(SignedSharedPartsTest, AnswersFromTheSharedPartsAreSignedAndNameTheFilesAsTheyAre) {
  Quiet();
  StartServer();
  const std::string body = FullRequest();  // tracking too: the cookies differ per answer
  const auto builds = [&] { return server_->message_parts().builds(); };
  EXPECT_EQ(PostSigned(body), HashOf(kM2Content));
  const uint64_t first = builds();
  EXPECT_EQ(PostSigned(body), HashOf(kM2Content));
  EXPECT_EQ(builds(), first) << "the second answer's message responses were shared";

  // The catalog's documents are as they were: the part is built again because the
  // file it hashed changed.
  const std::string longer = "<html><body>m2, longer than it was</body></html>\n";
  RewriteM2(longer);
  EXPECT_EQ(PostSigned(body), HashOf(longer));
  EXPECT_EQ(builds(), first + 1);
  EXPECT_EQ(PostSigned(body), HashOf(longer));
  EXPECT_EQ(builds(), first + 1);

  // Same size, same time: only a reload sees it.
  std::string same_size = longer;
  same_size[14] = 'M';
  RewriteM2(same_size);
  EXPECT_EQ(PostSigned(body), HashOf(longer));
  server_->Reload();
  EXPECT_EQ(PostSigned(body), HashOf(same_size));
}

}  // namespace
}  // namespace MRTTAV::testing
