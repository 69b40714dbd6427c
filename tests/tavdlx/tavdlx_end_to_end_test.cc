#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tav/download_jobs.h"
#include "tav/platform/named_lock.h"
#include "tav/registry.h"
#include "tests/app/run_program.h"
#include "tests/support/server_process.h"
#include "tests/support/test_http_server.h"
#include "tests/support/temp_root.h"
#include "tools/tavdlx/sha256.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kKey[] = L"Software\\Acme\\Product";
// The loopback certificate, self-signed for 127.0.0.1, which the runs trust.
const std::string kCertificate = TAV_SOURCE_DIR "/tests/transport/testdata/loopback_cert.pem";
const std::string kCertificateKey = TAV_SOURCE_DIR "/tests/transport/testdata/loopback_key.pem";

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
    return JobAt(server_.base_url() + "/content", downloads, extra, silent);
  }
  // The same with the files below `download_url`.
  fs::path JobAt(const std::string& download_url, const std::string& downloads,
                 const std::string& extra = "", const std::string& silent = "1") {
    const fs::path file = Folder() / "dlx_params.xml";
    WriteFileBytes(file, ParameterText(download_url, downloads, extra, silent));
    // Only this user may change them, whatever the umask: the download manager
    // refuses anything else.
    fs::permissions(Folder(), static_cast<fs::perms>(0755));
    fs::permissions(file, static_cast<fs::perms>(0644));
    return file;
  }
  std::string ParameterText(const std::string& download_url, const std::string& downloads,
                            const std::string& extra, const std::string& silent = "1") const {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<dlx_params base_regkey=\"Software\\Acme\\Product\" id=\"job1\" "
           "title=\"Job\" download_url=\"" + download_url + "\" "
           "download_dir=\"" + Folder().string() + "\"><downloads silent=\"" +
           silent + "\">" + downloads + "</downloads>" + extra + "</dlx_params>";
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
                      {"-file=" + file.string(), "-launch=" + std::to_string(launch)},
                      {{"CURL_CA_BUNDLE", kCertificate}});
  }
  static int State() { return GetDownloadJobStatus(kKey, L"job1"); }
  static std::string Log() {
    return ReadFileBytes(fs::path(std::wstring(DownloadLogPath())));
  }
  static bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
  // A file lying in the job folder as if an earlier run had left it there.
  void Plant(const std::string& name, const std::string& bytes) {
    WriteFileBytes(Folder() / name, bytes);
    fs::permissions(Folder() / name, static_cast<fs::perms>(0644));
  }
  // Forgets job1: its folder and its registry state.
  void ForgetJob() {
    fs::remove_all(Folder());
    CDownloadJobState(kKey, L"job1").Delete();
  }

  ServerProcess server_;
};

// The user nobody (uid and gid 65534), who plays another member of a shared group.
constexpr int kOtherUser = 65534;

bool RunningAsRoot() { return geteuid() == 0; }

void GiveTo(const fs::path& path, int uid, int gid) {
  ASSERT_EQ(chown(path.c_str(), uid, gid), 0) << path;
}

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
  // An absolute name, in this test's own folder so that the check sees this run.
  const fs::path absolute = root_.path() / "evil.bin";
  for (const std::string& saveas : {std::string("../evil.bin"), std::string(".."), absolute.string()}) {
    SCOPED_TRACE(saveas);
    const ProgramResult result = Run(Job(Download("a.bin", 3, "saveas=\"" + saveas + "\"")));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(Logged("refusing the file name \"" + saveas + "\"")) << Log();
  }
  EXPECT_FALSE(fs::exists(Folder().parent_path() / "evil.bin"));
  EXPECT_FALSE(fs::exists(absolute));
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
  EXPECT_TRUE(Logged("job job1 installs on the sha256 of its parameter file alone for "
                     "install.sh, which came over plain http: a hash that a message server sent "
                     "over plain http authenticates nothing")) << Log();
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
  EXPECT_EQ(State(), 1) << "still downloading: the next trigger tries again";
  EXPECT_FALSE(fs::exists(Folder() / "a.bin"));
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
  const ProgramResult version = RunProgram(TAVDLX_BINARY, {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "tavdlx " TAV_VERSION "\n");
}

// --- The shared downloads folder and what may run -----------------------------------------

// An install script that leaves `marker` in the download folder; scripts of one
// length, so that one announced size fits the good one and the planted one.
std::string Script(const std::string& marker) { return "echo run > " + marker + "\n"; }

// Every attacker's script below writes "pwned" where it runs.
constexpr char kPwned[] = "pwned";

// The attack on a pending job in the all-users downloads folder: the job folder
// was writable by the product's group (mode 2775, no sticky bit), so another
// member of the group replaced the job's script and its parameter file, with the
// sha256 of their own script in it, and the product's exit, run by root, ran it.
TEST_F(TavdlxTest, AGroupMemberCannotSwapTheScriptOfARootJob) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root: the attacker runs as another user";
  StartServer();
  const std::string good = Script("insta");
  Serve("install.sh", good);
  const std::string triggers =
      "<runcommands initial_trigger=\"app_exit\" resumption_trigger=\"app_exit\" "
      "run_option=\"wait\" install_ui_path=\"i.htm\">"
      "<runcommand name=\"sh\" param=\"install.sh\"/></runcommands>";
  const fs::path job =
      Job(Download("install.sh", good.size(), "sha256=\"" + Sha(good) + "\""), triggers);
  // The folder as the framework made it, shared with the attacker's group.
  fs::permissions(root_.path(), static_cast<fs::perms>(0755));
  GiveTo(Folder(), 0, kOtherUser);
  fs::permissions(Folder(), static_cast<fs::perms>(02775));
  Run(job, 0);  // the product's launch: downloads, installs at exit
  // The attacker stages a script and a parameter file that names its hash ...
  const std::string evil = Script(kPwned);
  const fs::path stage = root_.path() / "stage";
  WriteFileBytes(stage / "install.sh", evil);
  WriteFileBytes(stage / "dlx_params.xml",
                 ParameterText(server_.base_url() + "/content",
                               Download("install.sh", evil.size(), "sha256=\"" + Sha(evil) + "\""),
                               triggers));
  // ... and, as a member of the folder's group, moves them over the job's own.
  const std::string swap = "cd '" + Folder().string() + "' && cp '" + (stage / "install.sh").string() +
                           "' e && mv -f e install.sh && cp '" +
                           (stage / "dlx_params.xml").string() + "' p && mv -f p dlx_params.xml";
  const ProgramResult swapped = RunProgram(
      "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", swap});
  ASSERT_EQ(swapped.exit_code, 0) << swapped.err;
  const ProgramResult exit_run = Run(job, 1);  // the product's exit, as root
  EXPECT_FALSE(fs::exists(Folder() / kPwned)) << "the attacker's script ran as root\n" << Log();
  EXPECT_EQ(exit_run.exit_code, 1);
  EXPECT_TRUE(Logged("other users can write")) << Log();
}

// What a run as root finds in a job folder: anything another user owns or may
// write is refused, whatever hash the parameter file names for it.
TEST_F(TavdlxTest, ARootRunRefusesJobFilesOthersOwnOrMayWrite) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root: the files are given to another user";
  StartServer();
  Serve("install.sh", Script("insta"));  // what the server really sends
  const std::string evil = Script(kPwned);  // what lies in the folder
  struct Case {
    const char* name;
    void (*spoil)(const fs::path& folder);
  } const kCases[] = {
      {"folder writable by its group, which has another user",
       [](const fs::path& folder) {
         GiveTo(folder, 0, kOtherUser);
         fs::permissions(folder, static_cast<fs::perms>(02775));
       }},
      {"folder writable by everyone",
       [](const fs::path& folder) { fs::permissions(folder, static_cast<fs::perms>(0777)); }},
      {"folder of another user",
       [](const fs::path& folder) { GiveTo(folder, kOtherUser, kOtherUser); }},
      {"parameter file of another user",
       [](const fs::path& folder) { GiveTo(folder / "dlx_params.xml", kOtherUser, kOtherUser); }},
      {"parameter file writable by its group, which has another user",
       [](const fs::path& folder) {
         GiveTo(folder / "dlx_params.xml", 0, kOtherUser);
         fs::permissions(folder / "dlx_params.xml", static_cast<fs::perms>(0664));
       }},
      {"script of another user",
       [](const fs::path& folder) { GiveTo(folder / "install.sh", kOtherUser, kOtherUser); }},
      {"script writable by everyone",
       [](const fs::path& folder) {
         fs::permissions(folder / "install.sh", static_cast<fs::perms>(0666));
       }},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    ForgetJob();
    const fs::path job = Job(Download("install.sh", evil.size(), "sha256=\"" + Sha(evil) + "\""),
                             Install("install.sh"));
    Plant("install.sh", evil);
    fs::permissions(Folder(), static_cast<fs::perms>(0755));
    row.spoil(Folder());
    EXPECT_EQ(Run(job, 1).exit_code, 1) << Log();
    EXPECT_FALSE(fs::exists(Folder() / kPwned)) << Log();
  }
}

// Over https without a hash a file counts only when this run fetched it, or when
// an earlier run did and the user's own registry keeps its hash: a file that was
// merely lying there under the expected name is fetched again.
TEST_F(TavdlxTest, AnHttpsJobInstallsOnlyFilesItFetchedItself) {
  const std::string good = Script("insta");
  const std::string evil = Script(kPwned);
  TestHttpServer secure(kCertificate, kCertificateKey);
  secure.SetHandler([&good](const httplib::Request& request, httplib::Response& response) {
    if (request.path == "/install.sh") response.set_content(good, "text/plain");
    else response.status = 404;
  });
  ASSERT_TRUE(secure.Start());
  const std::string files = Download("install.sh", good.size());
  const std::string install =
      "<runcommands initial_trigger=\"app_launch\" resumption_trigger=\"logon\" run_option=\"wait\" "
      "install_ui_path=\"i.htm\"><runcommand name=\"sh\" param=\"install.sh\"/></runcommands>";

  // Planted before the first run: fetched again, the planted script never runs.
  Plant("install.sh", evil);
  const fs::path job = JobAt(secure.Url(""), files, install);
  EXPECT_EQ(Run(job, 0).exit_code, 0) << Log();
  EXPECT_FALSE(fs::exists(Folder() / kPwned)) << Log();
  EXPECT_TRUE(fs::exists(Folder() / "insta")) << Log();
  EXPECT_EQ(secure.RequestCount(), 1u);

  // Fetched over TLS at launch, installed at logon by a later run: the hash the
  // first run kept vouches for the file it left.
  ForgetJob();
  JobAt(secure.Url(""), files, install);
  EXPECT_EQ(Run(job, 1).exit_code, 0) << Log();  // the trigger in force is launch: pending
  EXPECT_EQ(State(), 2);
  EXPECT_EQ(Run(job, 3).exit_code, 0) << Log();
  EXPECT_TRUE(fs::exists(Folder() / "insta")) << Log();
  EXPECT_EQ(secure.RequestCount(), 2u) << "the logon run used the file of the launch run";

  // Changed between the runs: not the file that was fetched, so fetched again.
  ForgetJob();
  JobAt(secure.Url(""), files, install);
  EXPECT_EQ(Run(job, 1).exit_code, 0) << Log();
  Plant("install.sh", evil);
  EXPECT_EQ(Run(job, 3).exit_code, 0) << Log();
  EXPECT_FALSE(fs::exists(Folder() / kPwned)) << Log();
  EXPECT_TRUE(fs::exists(Folder() / "insta")) << Log();
  EXPECT_EQ(secure.RequestCount(), 4u);
}

// A symbolic link where the partial file of a transfer goes: the server's bytes
// must not land where it points.
TEST_F(TavdlxTest, ALinkAtThePartialFileIsNotFollowed) {
  StartServer();
  Serve("a.bin", Bytes(3000));
  const fs::path job = Job(Download("a.bin", 3000));
  const fs::path outside = root_.path() / "outside.bin";
  ASSERT_TRUE(CDownloadJobState(kKey, L"job1").SaveState(1, {L"{T}"}));
  fs::create_symlink(outside, Folder() / "{T}.part");
  Run(job);
  EXPECT_FALSE(fs::exists(outside)) << "the download wrote through the link\n" << Log();
}

// The announced size bounds what is written: a server that sends more is cut off
// there, not at the end of its stream.
TEST_F(TavdlxTest, AFileIsWrittenNoFurtherThanItsAnnouncedSize) {
  StartServer();
  Serve("big.bin", Bytes(300000));
  const ProgramResult result = Run(Job(Download("big.bin", 56)));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(Logged("300000 bytes")) << Log();
  EXPECT_TRUE(Logged("more than the 56 bytes announced")) << Log();
  EXPECT_FALSE(fs::exists(Folder() / "big.bin"));
  EXPECT_EQ(State(), 1);
}

// The product may require https: then a hash that came with the job is not enough.
TEST_F(TavdlxTest, AProductThatRequiresHttpsInstallsNothingFetchedOverPlainHttp) {
  StartServer();
  const std::string script = Script("insta");
  Serve("install.sh", script);
  ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, kKey, L"DownloadsRequireHttps", 1));
  const ProgramResult result =
      Run(Job(Download("install.sh", script.size(), "sha256=\"" + Sha(script) + "\""),
              Install("install.sh")));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(fs::exists(Folder() / "install.sh"));
  EXPECT_FALSE(fs::exists(Folder() / "insta"));
  EXPECT_EQ(State(), 2);
  EXPECT_TRUE(Logged("DownloadsRequireHttps")) << Log();
}

// A job from a signed answer carries the product team's own hashes: its files
// install over plain http when each matches, whatever the product requires; one
// without a hash still does not.
TEST_F(TavdlxTest, AJobWithSignedHashesInstallsOverPlainHttpWhenEveryFileMatches) {
  StartServer();
  const std::string script = Script("insta");
  Serve("install.sh", script);
  Serve("notes.txt", "notes");
  ASSERT_TRUE(RegWriteNumber(HKEY_LOCAL_MACHINE, kKey, L"DownloadsRequireHttps", 1));
  ASSERT_TRUE(CDownloadJobState(kKey, L"job1").SetSignedHashes(true));
  const std::string signed_script =
      Download("install.sh", script.size(), "sha256=\"" + Sha(script) + "\"");
  ProgramResult result =
      Run(Job(signed_script + Download("notes.txt", 5, "sha256=\"" + Sha("notes") + "\""),
              Install("install.sh")));
  EXPECT_EQ(result.exit_code, 0) << Log();
  EXPECT_TRUE(fs::exists(Folder() / "insta"));
  EXPECT_EQ(State(), 3);
  EXPECT_TRUE(Logged("installs on the signed sha256")) << Log();

  // The same job afresh, with a file its answer gave no hash.
  ASSERT_TRUE(CDownloadJobState(kKey, L"job1").Delete());
  fs::remove_all(Folder());
  ASSERT_TRUE(CDownloadJobState(kKey, L"job1").SetSignedHashes(true));
  result = Run(Job(signed_script + Download("notes.txt", 5), Install("install.sh")));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(fs::exists(Folder() / "insta"));
  EXPECT_TRUE(Logged("without a signed sha256 attribute")) << Log();
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(Sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace MRTTAV::testing
