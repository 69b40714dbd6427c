#include "framework/platform/process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/probe/probe_client.h"
#include "tests/support/temp_root.h"

namespace MRTTAV::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::WaitUntil;

// Converts through std::filesystem, so narrow paths reach Start as wide strings.
std::wstring Utf8Path(const std::string& path) { return fs::path(path).wstring(); }

TEST(SplitWindowsCommandLine, FollowsTheWindowsRules) {
  struct Case {
    const char* name;
    std::wstring line;
    std::vector<std::wstring> arguments;
  };
  // Outside the program name, 2n backslashes before a quote give n backslashes and the quote is a
  // quoting mark, while 2n+1 give n backslashes and a literal quote. Backslashes not before a
  // quote stay as they are. The program name is read by quotes alone, so its backslashes never
  // escape a quote.
  const Case kCases[] = {
      {"empty line", L"", {}},
      {"program only", L"MiratDownloadMgr", {L"MiratDownloadMgr"}},
      {"program and blank", L"MiratDownloadMgr ", {L"MiratDownloadMgr"}},
      {"blanks and tabs separate", L"p  a\tb   c", {L"p", L"a", L"b", L"c"}},
      {"quoted argument", L"p \"a b\" c", {L"p", L"a b", L"c"}},
      {"quotes inside an argument", L"p a\"b c\"d", {L"p", L"ab cd"}},
      {"empty quoted argument", L"p \"\" x", {L"p", L"", L"x"}},
      {"backslashes alone are literal", L"p C:\\dir\\file a\\\\b", {L"p", L"C:\\dir\\file", L"a\\\\b"}},
      {"escaped quote", L"p a\\\"b", {L"p", L"a\"b"}},
      {"two backslashes and a quote", L"p \"a\\\\\" b", {L"p", L"a\\", L"b"}},
      {"three backslashes and a quote", L"p a\\\\\\\"b", {L"p", L"a\\\"b"}},
      {"four backslashes and a quote", L"p \"a\\\\\\\\\"", {L"p", L"a\\\\"}},
      {"trailing backslash in quotes", L"p \"C:\\dir\\\\\"", {L"p", L"C:\\dir\\"}},
      {"doubled quote inside quotes ends them", L"p \"a\"\"b c\"", {L"p", L"a\"b", L"c"}},
      {"tripled quote", L"p \"\"\"a\"\"\" b", {L"p", L"\"a\"", L"b"}},
      {"quoted blanks via doubled quotes", L"p \"\"\"Call Me Ishmael\"\"\"", {L"p", L"\"Call", L"Me", L"Ishmael\""}},
      {"unterminated quote", L"p \"a b", {L"p", L"a b"}},
      {"quoted program keeps backslashes", L"\"C:\\Program Files\\x.exe\" a", {L"C:\\Program Files\\x.exe", L"a"}},
      {"program with backslash quote", L"C:\\a\\\"b c", {L"C:\\a\\\"b", L"c"}},
      {"leading blank gives an empty program", L" a", {L"", L"a"}},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SplitWindowsCommandLine(row.line), row.arguments);
  }
}

class ChildProcessTest : public testing::TempRootTest {
 protected:
  // A FIFO the probe waits on until a writer has come and gone.
  std::string MakeGate() {
    std::string gate = root_.str() + "/gate";
    EXPECT_EQ(mkfifo(gate.c_str(), 0600), 0);
    return gate;
  }
  static bool OpenGate(const std::string& gate) {
    int fd = -1;
    // A non-blocking open for writing fails until a reader has the FIFO open, so this retries
    // until the probe waits at the gate. Closing at once then gives the probe end of file and lets
    // it go on.
    bool opened = WaitUntil([&] { return (fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
    if (opened) close(fd);
    return opened;
  }
};

TEST_F(ChildProcessTest, RunsWithArgumentsAndFolderAndReportsTheExitCode) {
  const std::string out = root_.str() + "/out.txt";
  fs::create_directory(root_.path() / "work dir");
  ChildProcess child;
  // argv[0] is given apart from the program path, and the working folder holds a blank, so the
  // record shows that both came through unchanged.
  ASSERT_TRUE(child.Start(Utf8Path(TAV_PROBE_PATH), {L"probe-name", L"record", Utf8Path(out), L"a b", L"--exit", L"42"},
                          (root_.path() / "work dir").wstring()));
  EXPECT_TRUE(child.started());
  int code = -1;
  EXPECT_EQ(child.Wait(-1, &code), ChildProcess::WaitResult::kExited);
  EXPECT_EQ(code, 42);
  EXPECT_EQ(ReadFileBytes(out), "probe-name\nrecord\n" + out + "\na b\n--exit\n42\n" +
                                    (root_.path() / "work dir").string() + "\n");
  // A finished Wait clears the child, so a second Wait has nothing to wait for and fails.
  EXPECT_FALSE(child.started());
  EXPECT_EQ(child.Wait(0, &code), ChildProcess::WaitResult::kFailed) << "nothing left to wait for";
}

TEST_F(ChildProcessTest, WaitWithABoundTimesOut) {
  const std::string gate = MakeGate();
  ChildProcess child;
  ASSERT_TRUE(child.Start(Utf8Path(TAV_PROBE_PATH),
                          {L"probe", L"record", root_.wstr() + L"/out", L"--gate", Utf8Path(gate), L"--exit", L"3"}));
  int code = -1;
  // The probe is blocked at the gate, so a 20 ms bound and a zero bound both time out without
  // ending it.
  EXPECT_EQ(child.Wait(20, &code), ChildProcess::WaitResult::kTimedOut);
  EXPECT_EQ(child.Wait(0, &code), ChildProcess::WaitResult::kTimedOut);
  ASSERT_TRUE(OpenGate(gate));
  EXPECT_EQ(child.Wait(10000, &code), ChildProcess::WaitResult::kExited);
  EXPECT_EQ(code, 3);
}

TEST_F(ChildProcessTest, ASignalEndsItWith128PlusTheSignal) {
  const std::string gate = MakeGate();
  ChildProcess child;
  ASSERT_TRUE(child.Start(Utf8Path(TAV_PROBE_PATH), {L"probe", L"record", root_.wstr() + L"/out", L"--gate", Utf8Path(gate)}));
  // SIGTERM arrives while the probe waits at the gate. Wait reports it as an exit with code 128 +
  // 15 = 143, not as a separate result.
  kill(child.pid(), SIGTERM);
  int code = -1;
  EXPECT_EQ(child.Wait(10000, &code), ChildProcess::WaitResult::kExited);
  EXPECT_EQ(code, 128 + SIGTERM);
}

TEST_F(ChildProcessTest, WhatCannotStart) {
  ChildProcess child;
  // Start refuses a missing program, an empty argument list, a missing working folder, and an
  // argument with an embedded NUL, which cannot become a C string.
  EXPECT_FALSE(child.Start(root_.wstr() + L"/missing", {L"missing"}));
  EXPECT_FALSE(child.Start(Utf8Path(TAV_PROBE_PATH), {}));
  EXPECT_FALSE(child.Start(Utf8Path(TAV_PROBE_PATH), {L"probe"}, root_.wstr() + L"/no-folder"));
  EXPECT_FALSE(child.Start(Utf8Path(TAV_PROBE_PATH), {std::wstring(L"a\0b", 3)}));
  EXPECT_FALSE(child.started());
}

// No child of this process is left, running or as a zombie.
bool NoChildren() {
  siginfo_t info{};
  // WNOWAIT leaves any zombie in place, and ECHILD comes only when there is no child at all, so a
  // zombie counts as a child.
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

TEST_F(ChildProcessTest, ADetachedChildIsReapedWhenItEnds) {
  ASSERT_TRUE(NoChildren());
  const std::string gate = MakeGate();
  {
    ChildProcess child;
    // The object goes out of scope while its probe still waits at the gate, so the child outlives
    // it.
    ASSERT_TRUE(child.Start(Utf8Path(TAV_PROBE_PATH), {L"probe", L"record", root_.wstr() + L"/out", L"--gate", Utf8Path(gate)}));
  }  // detached here, still waiting at the gate
  EXPECT_FALSE(NoChildren());
  ASSERT_TRUE(OpenGate(gate));
  // The test never waits on this child, so this succeeding shows that something else reaped it
  // once the gate let it exit.
  EXPECT_TRUE(WaitUntil(NoChildren));
  EXPECT_TRUE(fs::exists(root_.path() / "out"));
}

// What this process's descriptor `fd` is, as a child that inherits it sees it.
std::string OwnStream(int fd) {
  char target[PATH_MAX];
  const ssize_t length =
      readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<size_t>(length)) : "closed";
}

TEST_F(ChildProcessTest, TheStandardStreamsAndSessionAChildGets) {
  struct Case {
    const char* name;
    ChildStreams streams;
    std::string recorded;  // the probe's --streams lines
  };
  // An inherited child's streams name the same targets as this process's. A detached child gets
  // /dev/null for all three and leads its own session.
  const Case kCases[] = {
      {"inherited", ChildStreams::kInherited,
       OwnStream(0) + "\n" + OwnStream(1) + "\n" + OwnStream(2) + "\ncaller's session\n"},
      {"detached", ChildStreams::kDetached, "/dev/null\n/dev/null\n/dev/null\nown session\n"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    const std::string out = root_.str() + "/" + row.name;
    ChildSetup setup;
    setup.streams = row.streams;
    ChildProcess child;
    ASSERT_TRUE(child.Start(Utf8Path(TAV_PROBE_PATH), {L"probe", L"record", Utf8Path(out), L"--streams"},
                            setup));
    int code = -1;
    ASSERT_EQ(child.Wait(10000, &code), ChildProcess::WaitResult::kExited);
    EXPECT_EQ(code, 0);
    const std::string text = ReadFileBytes(out);
    // No folder is given, so the probe records the test's current folder after its arguments.
    const std::string prefix = "probe\nrecord\n" + out + "\n--streams\n" + fs::current_path().string() + "\n";
    ASSERT_EQ(text.substr(0, prefix.size()), prefix);
    EXPECT_EQ(text.substr(prefix.size()), row.recorded);
  }
}

TEST_F(ChildProcessTest, AChildWithALogAppendsItsOutputAndErrorsThere) {
  const fs::path log = root_.path() / "install.log";
  testing::WriteFileBytes(log, "before\n");
  // The script writes to output and to error, then tries to read a line. "no input" shows its
  // standard input gives nothing, and exit 5 shows the code comes through.
  const std::vector<std::wstring> argv = {
      L"sh", L"-c", L"echo out; echo err >&2; read line || echo no input; exit 5"};
  ChildSetup setup;
  setup.search_path = true;
  setup.streams = ChildStreams::kLogFile;
  setup.log_file = log.wstring();
  int code = -1;
  {
    ChildProcess child;
    ASSERT_TRUE(child.Start(L"sh", argv, setup));
    ASSERT_EQ(child.Wait(10000, &code), ChildProcess::WaitResult::kExited);
  }
  EXPECT_EQ(code, 5);
  // Output and error land after the log's earlier text, in the order they were written.
  EXPECT_EQ(ReadFileBytes(log), "before\nout\nerr\nno input\n");

  // A log that is not there yet is made for the user alone.
  setup.log_file = (root_.path() / "new.log").wstring();
  {
    ChildProcess child;
    ASSERT_TRUE(child.Start(L"sh", argv, setup));
    ASSERT_EQ(child.Wait(10000, &code), ChildProcess::WaitResult::kExited);
  }
  EXPECT_EQ(ReadFileBytes(root_.path() / "new.log"), "out\nerr\nno input\n");
  EXPECT_EQ(fs::status(root_.path() / "new.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A log that cannot be had, or a link in its place: the program still runs,
  // and the link's target is untouched.
  fs::create_symlink(log, root_.path() / "link.log");
  // A log in a missing folder, or a symlink in the log's place, is not used, yet the program still
  // starts and exits with 5.
  for (const fs::path& unusable : {root_.path() / "no-folder" / "x.log", root_.path() / "link.log"}) {
    SCOPED_TRACE(unusable.string());
    setup.log_file = unusable.wstring();
    ChildProcess child;
    ASSERT_TRUE(child.Start(L"sh", argv, setup));
    ASSERT_EQ(child.Wait(10000, &code), ChildProcess::WaitResult::kExited);
    EXPECT_EQ(code, 5);
  }
  // Only the first run wrote here, so the run through the link added nothing to its target.
  EXPECT_EQ(ReadFileBytes(log), "before\nout\nerr\nno input\n");
}

TEST_F(ChildProcessTest, ShellOpenStartsXdgOpenInTheFolderAndDoesNotWait) {
  // A stand-in xdg-open on PATH records what it was asked, then waits at a gate.
  const std::string gate = MakeGate();
  const fs::path bin = root_.path() / "bin";
  fs::create_directory(bin);
  // The script blocks reading the gate, then records its first argument, its working folder, its
  // three descriptors and whether field 6 of /proc/$$/stat, the session, is its own pid. It writes
  // a temporary file and renames it, so the test never reads half of it.
  testing::WriteFileBytes(bin / "xdg-open",
                          "#!/bin/sh\ncat '" + gate + "' >/dev/null\n"
                          "printf '%s\\n%s\\n' \"$1\" \"$PWD\" > '" + root_.str() + "/opened.tmp'\n"
                          // Read before any redirection: the shell redirects its own output.
                          "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                          "echo \"$streams\" >> '" + root_.str() + "/opened.tmp'\n"
                          "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ ] && echo own session >> '" + root_.str() + "/opened.tmp'\n"
                          "mv '" + root_.str() + "/opened.tmp' '" + root_.str() + "/opened'\n");
  fs::permissions(bin / "xdg-open", fs::perms(0755));
  fs::create_directory(root_.path() / "docs");
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  ShellOpen(L"http://127.0.0.1/page?a=1&b=2", (root_.path() / "docs").wstring());
  setenv("PATH", saved_path.c_str(), 1);
  // The script is still held at the gate, so the missing file shows that ShellOpen returned
  // without waiting for it.
  EXPECT_FALSE(fs::exists(root_.path() / "opened")) << "returned before xdg-open finished";
  ASSERT_TRUE(OpenGate(gate));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(root_.path() / "opened"); }));
  // Detached: the browser it starts holds nothing of the caller's console.
  EXPECT_EQ(ReadFileBytes(root_.path() / "opened"),
            "http://127.0.0.1/page?a=1&b=2\n" + (root_.path() / "docs").string() + "\n" +
                "/dev/null\n/dev/null\n/dev/null\nown session\n");
  // The test reaps nothing itself, so this shows that ShellOpen's child does not stay a zombie.
  EXPECT_TRUE(WaitUntil(NoChildren)) << "no zombie stays behind";
}

TEST_F(ChildProcessTest, ShellOpenWithoutXdgOpenDoesNothing) {
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // A PATH holding only the temporary root, where there is no xdg-open.
  setenv("PATH", root_.str().c_str(), 1);
  ShellOpen(L"file.txt", root_.wstr());
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_TRUE(NoChildren());
}

}  // namespace
}  // namespace MRTTAV::platform
