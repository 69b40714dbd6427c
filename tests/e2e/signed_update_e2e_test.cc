// Inboxer against a signing tavserver: an "Update" message's job installs over
// plain http in a product that requires https, only because its answer was signed;
// the same job from the catalog served unsigned does not.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "tav/download_jobs.h"
#include "tav/platform/signing.h"
#include "tav/registry.h"
#include "tests/app/run_program.h"
#include "tests/e2e/inboxer_server_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kProductKey[] = L"SOFTWARE\\Mirat\\Inboxer";
const std::string kScript = "echo done > installed\n";

bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class SignedUpdateTest : public InboxerServerTest {
 protected:
  SignedUpdateTest() {
    fs::copy_file(TAVDLX_BINARY, program_.parent_path() / "DLX.exe");
    // The product installs only what came over https, unless a signature vouches.
    RegWriteNumber(HKEY_LOCAL_MACHINE, kProductKey, L"DownloadsRequireHttps", 1);
    WriteContent("setup.sh", kScript);
    // No hash in the catalog: a signing server adds it, and nothing else does.
    WriteMessages(
        "<messages><message id=\"u1\" type=\"Update\" modified-timestamp=\"1\" title=\"u1\">"
        "<contents><content type=\"detail\" localpath=\"u1/detail.html\"><![CDATA[<html><body>"
        "<dlx_params base_regkey=\"\" id=\"u1\" title=\"u1\" download_url=\"/content\" "
        "download_dir=\"\"><downloads silent=\"1\"><download url=\"setup.sh\" size=\"" +
        std::to_string(kScript.size()) +
        "\"/></downloads><runcommands initial_trigger=\"app_exit\" "
        "resumption_trigger=\"app_exit\" run_option=\"wait\" install_ui_path=\"i.htm\">"
        "<runcommand name=\"sh\" param=\"setup.sh\"/></runcommands></dlx_params>"
        "</body></html>]]></content></contents></message></messages>\n");
  }

  // Serves the catalog signed with a fresh key that the product trusts.
  bool StartSigningServer() {
    platform::StatusOr<platform::Ed25519KeyPair> pair = platform::GenerateEd25519KeyPair();
    if (!pair.ok()) return false;
    const fs::path key = root_.path() / "signing.key";
    WriteFileBytes(key, pair->private_key_pem);
    RegWriteString(HKEY_LOCAL_MACHINE, kProductKey, L"SigningKeys",
                   WStringEx::FromUtf8(platform::Base64Encode(pair->public_key)));
    if (!server_.Start({"--listen", "127.0.0.1:0", "--catalog", catalog_.string(),
                        "--signing-key", key.string()},
                       root_.path() / "tavserver.err")) {
      return false;
    }
    server_url_ = server_.base_url() + "/servlet/MessageCenterServer";
    return true;
  }

  // Retrieves, waits for the job's files, then runs the job at the product's exit.
  void RetrieveAndExit() {
    const ProgramResult result = RunInboxer();
    EXPECT_EQ(LastLine(result.out), "Successfully retrieved messages.") << result.out;
    ASSERT_TRUE(WaitUntil([] { return GetDownloadJobStatus(kProductKey, L"u1") == 2; }))
        << GetDownloadJobStatus(kProductKey, L"u1") << "\n" << Logs();
    // The product's exit: the download manager at its exit trigger.
    RunProgram(program_.parent_path() / "DLX.exe",
               {"-file=" + (JobFolder() / "dlx_params.xml").string(), "-launch=1"});
  }

  std::string Logs() const {
    return ReadFileBytes(root_.path() / "tmp" / "TAVLog0.txt") +
           ReadFileBytes(root_.path() / "tmp" / "DLXLog.txt");
  }
  fs::path JobFolder() const {
    return root_.path() / "common" / "Mirat" / "Downloads" / "1111_2222" / "u1";
  }
};

TEST_F(SignedUpdateTest, ASignedJobInstallsOverPlainHttp) {
  ASSERT_TRUE(StartSigningServer());
  RetrieveAndExit();
  EXPECT_TRUE(CDownloadJobState(kProductKey, L"u1").HasSignedHashes());
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(JobFolder() / "installed"); })) << Logs();
  EXPECT_TRUE(WaitUntil([] { return GetDownloadJobStatus(kProductKey, L"u1") == 3; }))
      << Logs();
  EXPECT_NE(Logs().find("installs on the signed sha256"), std::string::npos) << Logs();
}

TEST_F(SignedUpdateTest, TheSameJobServedUnsignedDoesNotInstall) {
  ASSERT_TRUE(StartServer());
  RetrieveAndExit();
  EXPECT_FALSE(CDownloadJobState(kProductKey, L"u1").HasSignedHashes());
  EXPECT_TRUE(WaitUntil([&] {
    return Logs().find("not installing job u1") != std::string::npos;
  })) << Logs();
  EXPECT_FALSE(fs::exists(JobFolder() / "installed"));
  EXPECT_EQ(GetDownloadJobStatus(kProductKey, L"u1"), 2);
}

}  // namespace
}  // namespace MRTTAV::testing
