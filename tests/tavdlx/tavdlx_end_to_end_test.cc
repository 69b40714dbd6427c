#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tav/download_jobs.h"
#include "tav/platform/named_lock.h"
#include "tav/registry.h"
#include "tests/app/run_program.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_root.h"
#include "tools/tavdlx/sha256.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kKey[] = L"Software\\Acme\\Product";

std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return bytes;
}

std::string Sha(const std::string& bytes) {
  tavdlx::Sha256 hash;
  hash.Update(bytes);
  return hash.HexDigest();
}

// A catalog of files served by tavserver, a job folder, and the built tavdlx.
class TavdlxTest : public TempRootTest {
 protected:
  void StartServer(const std::string& catalog_ini = "") {
    WriteFileBytes(Catalog() / "catalog.ini", catalog_ini);
    fs::create_directories(Catalog() / "content");
    ASSERT_TRUE(server_.Start({"--listen", "127.0.0.1:0", "--catalog", Catalog().string()},
                              root_.path() / "server.err"));
  }
  fs::path Catalog() const { return root_.path() / "catalog"; }
  fs::path Folder() const { return root_.path() / "downloads" / "job1"; }
  void Serve(const std::string& name, const std::string& bytes) {
    WriteFileBytes(Catalog() / "content" / name, bytes);
  }
  // The parameter file of job1: `downloads` and `extra` inside dlx_params.
  fs::path Job(const std::string& downloads, const std::string& extra = "",
               const std::string& silent = "1") {
    const fs::path file = Folder() / "dlx_params.xml";
    WriteFileBytes(file, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                         "<dlx_params base_regkey=\"Software\\Acme\\Product\" id=\"job1\" "
                         "title=\"Job\" download_url=\"" + server_.base_url() + "/content\" "
                         "download_dir=\"" + Folder().string() + "\"><downloads silent=\"" +
                         silent + "\">" + downloads + "</downloads>" + extra + "</dlx_params>");
    return file;
  }
  static std::string Download(const std::string& url, size_t size, const std::string& more = "") {
    return "<download url=\"" + url + "\" size=\"" + std::to_string(size) + "\" " + more + "/>";
  }
  static std::string Install(const std::string& param, const std::string& name = "sh") {
    return "<runcommands run_option=\"wait\" install_ui_path=\"i.htm\"><runcommand name=\"" +
           name + "\" param=\"" + param + "\"/></runcommands>";
  }
  ProgramResult Run(const fs::path& file, int launch = 1) {
    return RunProgram(TAVDLX_BINARY,
                      {"-file=" + file.string(), "-launch=" + std::to_string(launch)});
  }
  static int State() { return GetDownloadJobStatus(kKey, L"job1"); }
  static std::string Log() {
    return ReadFileBytes(fs::path(std::wstring(DownloadLogPath())));
  }
  static bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }

  ServerProcess server_;
};

TEST_F(TavdlxTest, DownloadsAJobAndEndsInstalled) {
  StartServer();
  Serve("a.bin", Bytes(3000));
  Serve("sub/b.txt", "hello");
  const ProgramResult result =
      Run(Job(Download("a.bin", 3000) + Download(server_.base_url() + "/content/sub/b.txt?x=1", 5) +
              Download("a.bin", 3000, "saveas=\"copy.bin\"")));
  EXPECT_EQ(result.exit_code, 0) << Log();
  EXPECT_EQ(result.out, "") << "silent: no output at all";
  EXPECT_EQ(ReadFileBytes(Folder() / "a.bin"), Bytes(3000));
  EXPECT_EQ(ReadFileBytes(Folder() / "b.txt"), "hello");
  EXPECT_EQ(ReadFileBytes(Folder() / "copy.bin"), Bytes(3000));
  EXPECT_EQ(State(), 3) << "a download-only job is done";
  EXPECT_EQ(CDownloadJobState(kKey, L"job1").LoadTransferIds().size(), 3u);
  EXPECT_TRUE(Logged("job1 downloaded; it has nothing to install"));
}

TEST_F(TavdlxTest, ResumesAfterTheServerDropsTheConnection) {
  StartServer("[catalog]\ncontent_drop_after = 100000\n");
  const std::string big = Bytes(300000);
  Serve("big.bin", big);
  const ProgramResult result = Run(Job(Download("big.bin", big.size())));
  EXPECT_EQ(result.exit_code, 0) << Log();
  EXPECT_EQ(ReadFileBytes(Folder() / "big.bin"), big);
  EXPECT_TRUE(Logged("attempt 2")) << Log();
  EXPECT_TRUE(Logged("300000 bytes, resumed")) << Log();
  // The partial file is named after the transfer and gone once complete.
  const WStringList ids = CDownloadJobState(kKey, L"job1").LoadTransferIds();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_FALSE(fs::exists(Folder() / (ids[0].ToUtf8() + ".part")));
}

TEST_F(TavdlxTest, RefusesNamesThatLeaveTheFolder) {
  StartServer();
  Serve("a.bin", "abc");
  for (const std::string saveas : {"../evil.bin", "..", "/tmp/evil.bin"}) {
    SCOPED_TRACE(saveas);
    const ProgramResult result = Run(Job(Download("a.bin", 3, "saveas=\"" + saveas + "\"")));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(Logged("refusing the file name \"" + saveas + "\"")) << Log();
  }
  EXPECT_FALSE(fs::exists(Folder().parent_path() / "evil.bin"));
  EXPECT_FALSE(fs::exists(Folder() / "a.bin"));
}

TEST_F(TavdlxTest, PlainHttpWithoutHashesDownloadsButDoesNotInstall) {
  StartServer();
  Serve("install.sh", "touch installed\n");
  const ProgramResult result = Run(Job(Download("install.sh", 16), Install("install.sh")));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(fs::exists(Folder() / "install.sh"));
  EXPECT_FALSE(fs::exists(Folder() / "installed"));
  EXPECT_EQ(State(), 2);
  EXPECT_TRUE(Logged("came over plain http without a sha256 attribute")) << Log();
}

TEST_F(TavdlxTest, InstallsWithHashesAndTheRightTrigger) {
  StartServer();
  const std::string script = "echo \"$1\" > installed\n";
  Serve("install.sh", script);
  const fs::path job =
      Job(Download("install.sh", script.size(), "sha256=\"" + Sha(script) + "\""),
          Install("install.sh &quot;two words&quot;"));
  // Installs at exit by default: a launch trigger leaves it pending.
  EXPECT_EQ(Run(job, 0).exit_code, 0);
  EXPECT_EQ(State(), 2);
  EXPECT_FALSE(fs::exists(Folder() / "installed"));
  EXPECT_TRUE(Logged("Skipping install because DLX launch trigger is 0 and resume trigger is 1"));
  // Pending installations resume at logon.
  EXPECT_EQ(Run(job, 3).exit_code, 0) << Log();
  EXPECT_EQ(ReadFileBytes(Folder() / "installed"), "two words\n");
  EXPECT_EQ(State(), 3);
  EXPECT_TRUE(Logged("job job1 installed"));
}

// What an install command writes goes to the download log, not to the manager's
// console, which may be nobody's; its input is empty.
TEST_F(TavdlxTest, InstallOutputGoesToTheDownloadLog) {
  StartServer();
  const std::string script =
      "touch installed; echo said on output; echo said on errors >&2; cat; echo input ended\n";
  Serve("install.sh", script);
  const ProgramResult installed =
      Run(Job(Download("install.sh", script.size(), "sha256=\"" + Sha(script) + "\""),
              Install("install.sh")),
          1);
  EXPECT_EQ(installed.exit_code, 0) << Log();
  EXPECT_EQ(State(), 3);
  EXPECT_EQ(installed.out + installed.err, "");
  EXPECT_TRUE(Logged("DLX: running sh install.sh in " + Folder().string() +
                     "\nsaid on output\nsaid on errors\ninput ended\nDLX: job job1 installed\n"))
      << Log();
}

// A job installed already is refused by the install rule itself, with the rule's
// own line, whatever the trigger.
TEST_F(TavdlxTest, AnInstalledJobAsksTheInstallRule) {
  StartServer();
  const std::string script = "touch installed\n";
  Serve("install.sh", script);
  const fs::path job =
      Job(Download("install.sh", script.size(), "sha256=\"" + Sha(script) + "\""),
          Install("install.sh"));
  ASSERT_EQ(Run(job, 1).exit_code, 0) << Log();
  ASSERT_EQ(State(), 3);
  fs::remove(Folder() / "installed");
  fs::remove(fs::path(std::wstring(DownloadLogPath())));
  EXPECT_EQ(Run(job, 1).exit_code, 0) << Log();
  EXPECT_TRUE(Logged("Skipping installation because DLX job job1 is already installed \n")) << Log();
  EXPECT_EQ(Run(job, 0).exit_code, 0) << Log();
  EXPECT_TRUE(Logged("Skipping install because DLX launch trigger is 0 and resume trigger is 1\n"))
      << Log();
  EXPECT_FALSE(fs::exists(Folder() / "installed"));
  EXPECT_EQ(State(), 3);
}

TEST_F(TavdlxTest, AHashMismatchDeletesTheFileAndFailsTheJob) {
  StartServer();
  Serve("a.bin", "abc");
  const ProgramResult result = Run(Job(Download("a.bin", 3, "sha256=\"" + Sha("abd") + "\"")));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(fs::exists(Folder() / "a.bin"));
  EXPECT_TRUE(Logged("does not match its sha256")) << Log();
  EXPECT_EQ(State(), 1);
}

TEST_F(TavdlxTest, AWrongSizeFailsTheJob) {
  StartServer();
  Serve("a.bin", "abc");
  EXPECT_EQ(Run(Job(Download("a.bin", 4))).exit_code, 1);
  EXPECT_TRUE(Logged("has 3 bytes, not the 4 announced")) << Log();
}

TEST_F(TavdlxTest, AFailingInstallCommandKeepsTheJobPending) {
  StartServer();
  const std::string script = "exit 5\n";
  Serve("install.sh", script);
  const ProgramResult result =
      Run(Job(Download("install.sh", script.size(), "sha256=\"" + Sha(script) + "\""),
              Install("install.sh")));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(State(), 2);
  EXPECT_TRUE(Logged("the install command sh of job job1 ended with exit code 5")) << Log();
}

TEST_F(TavdlxTest, ASecondInstanceAndACancelledJobStopAtOnce) {
  StartServer();
  Serve("a.bin", "abc");
  const fs::path job = Job(Download("a.bin", 3));
  {
    platform::NamedLock held(L"DLX_Software\\Acme\\Product\\job1");
    ASSERT_TRUE(held.TryAcquire());
    EXPECT_EQ(Run(job).exit_code, 3);
    EXPECT_TRUE(Logged("job1 is being run by another download manager"));
  }
  ASSERT_TRUE(CDownloadJobState(kKey, L"job1").SetCanceled(true));
  EXPECT_EQ(Run(job).exit_code, 4);
  EXPECT_FALSE(fs::exists(Folder() / "a.bin"));
  EXPECT_EQ(State(), -1) << "no other state is touched";
}

TEST_F(TavdlxTest, BadParameterFilesStartNothing) {
  struct Case {
    const char* name;
    std::string text;
  } const kCases[] = {
      {"missing", ""},
      {"corrupt", "<dlx_params"},
      {"incomplete", "<dlx_params id=\"job1\"/>"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const fs::path file = root_.path() / (std::string(row.name) + ".xml");
    if (!row.text.empty()) WriteFileBytes(file, row.text);
    EXPECT_EQ(Run(file).exit_code, 1);
    EXPECT_TRUE(Logged("cannot run the job of " + file.string())) << Log();
  }
  EXPECT_TRUE(ListPendingDownloadJobs(kKey).empty());
}

TEST_F(TavdlxTest, AStateOfTheWrongTypeStartsNothing) {
  StartServer();
  Serve("a.bin", "abc");
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, CDownloadJobState(kKey, L"job1").PendingKey(),
                             L"state", L"1"));
  EXPECT_EQ(Run(Job(Download("a.bin", 3))).exit_code, 1);
  EXPECT_FALSE(fs::exists(Folder() / "a.bin"));
  EXPECT_TRUE(Logged("is not a number; remove the job's key to start it again")) << Log();
}

TEST_F(TavdlxTest, UsageAndHelp) {
  const ProgramResult wrong = RunProgram(TAVDLX_BINARY, {"-launch=9"});
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_NE(wrong.err.find("Usage: DLX.exe -file="), std::string::npos) << wrong.err;
  EXPECT_EQ(RunProgram(TAVDLX_BINARY, {"-launch=1"}).exit_code, 2) << "no parameter file";
  EXPECT_EQ(RunProgram(TAVDLX_BINARY, {"-file=a", "-bogus"}).exit_code, 2);
  for (const char* help : {"--help", "-h", "/?"}) {
    const ProgramResult result = RunProgram(TAVDLX_BINARY, {help});
    EXPECT_EQ(result.exit_code, 0) << help;
    EXPECT_NE(result.out.find("Exit codes:"), std::string::npos) << help;
  }
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(Sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace MRTTAV::testing
