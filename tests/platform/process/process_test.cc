#include "framework/platform/process/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

std::wstring Utf8Path(const std::string& path) { return fs::path(path).wstring(); }

TEST(SplitWindowsCommandLine, FollowsTheWindowsRules) {
  struct Case {
    const char* name;
    std::wstring line;
    std::vector<std::wstring> arguments;
  };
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
    bool opened = WaitUntil([&] { return (fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
    if (opened) close(fd);
    return opened;
  }
};

TEST_F(ChildProcessTest, RunsWithArgumentsAndFolderAndReportsTheExitCode) {
  const std::string out = root_.str() + "/out.txt";
  fs::create_directory(root_.path() / "work dir");
  ChildProcess child;
  ASSERT_TRUE(child.Start(Utf8Path(TAV_PROBE_PATH), {L"probe-name", L"record", Utf8Path(out), L"a b", L"--exit", L"42"},
                          (root_.path() / "work dir").wstring()));
  EXPECT_TRUE(child.started());
  int code = -1;
  EXPECT_EQ(child.Wait(-1, &code), ChildProcess::WaitResult::kExited);
  EXPECT_EQ(code, 42);
  EXPECT_EQ(ReadFileBytes(out), "probe-name\nrecord\n" + out + "\na b\n--exit\n42\n" +
                                    (root_.path() / "work dir").string() + "\n");
  EXPECT_FALSE(child.started());
  EXPECT_EQ(child.Wait(0, &code), ChildProcess::WaitResult::kFailed) << "nothing left to wait for";
}

TEST_F(ChildProcessTest, WaitWithABoundTimesOut) {
  const std::string gate = MakeGate();
  ChildProcess child;
  ASSERT_TRUE(child.Start(Utf8Path(TAV_PROBE_PATH),
                          {L"probe", L"record", root_.wstr() + L"/out", L"--gate", Utf8Path(gate), L"--exit", L"3"}));
  int code = -1;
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
  kill(child.pid(), SIGTERM);
  int code = -1;
  EXPECT_EQ(child.Wait(10000, &code), ChildProcess::WaitResult::kExited);
  EXPECT_EQ(code, 128 + SIGTERM);
}

TEST_F(ChildProcessTest, WhatCannotStart) {
  ChildProcess child;
  EXPECT_FALSE(child.Start(root_.wstr() + L"/missing", {L"missing"}));
  EXPECT_FALSE(child.Start(Utf8Path(TAV_PROBE_PATH), {}));
  EXPECT_FALSE(child.Start(Utf8Path(TAV_PROBE_PATH), {L"probe"}, root_.wstr() + L"/no-folder"));
  EXPECT_FALSE(child.Start(Utf8Path(TAV_PROBE_PATH), {std::wstring(L"a\0b", 3)}));
  EXPECT_FALSE(child.started());
}

// No child of this process is left, running or as a zombie.
bool NoChildren() {
  siginfo_t info{};
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

TEST_F(ChildProcessTest, ADetachedChildIsReapedWhenItEnds) {
  ASSERT_TRUE(NoChildren());
  const std::string gate = MakeGate();
  {
    ChildProcess child;
    ASSERT_TRUE(child.Start(Utf8Path(TAV_PROBE_PATH), {L"probe", L"record", root_.wstr() + L"/out", L"--gate", Utf8Path(gate)}));
  }  // detached here, still waiting at the gate
  EXPECT_FALSE(NoChildren());
  ASSERT_TRUE(OpenGate(gate));
  EXPECT_TRUE(WaitUntil(NoChildren));
  EXPECT_TRUE(fs::exists(root_.path() / "out"));
}

TEST_F(ChildProcessTest, ShellOpenStartsXdgOpenInTheFolderAndDoesNotWait) {
  // A stand-in xdg-open on PATH records what it was asked, then waits at a gate.
  const std::string gate = MakeGate();
  const fs::path bin = root_.path() / "bin";
  fs::create_directory(bin);
  testing::WriteFileBytes(bin / "xdg-open",
                          "#!/bin/sh\ncat '" + gate + "' >/dev/null\n"
                          "printf '%s\\n%s\\n' \"$1\" \"$PWD\" > '" + root_.str() + "/opened.tmp'\n"
                          "mv '" + root_.str() + "/opened.tmp' '" + root_.str() + "/opened'\n");
  fs::permissions(bin / "xdg-open", fs::perms(0755));
  fs::create_directory(root_.path() / "docs");
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  ShellOpen(L"http://127.0.0.1/page?a=1&b=2", (root_.path() / "docs").wstring());
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_FALSE(fs::exists(root_.path() / "opened")) << "returned before xdg-open finished";
  ASSERT_TRUE(OpenGate(gate));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(root_.path() / "opened"); }));
  EXPECT_EQ(ReadFileBytes(root_.path() / "opened"),
            "http://127.0.0.1/page?a=1&b=2\n" + (root_.path() / "docs").string() + "\n");
  EXPECT_TRUE(WaitUntil(NoChildren)) << "no zombie stays behind";
}

TEST_F(ChildProcessTest, ShellOpenWithoutXdgOpenDoesNothing) {
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", root_.str().c_str(), 1);
  ShellOpen(L"file.txt", root_.wstr());
  setenv("PATH", saved_path.c_str(), 1);
  EXPECT_TRUE(NoChildren());
}

}  // namespace
}  // namespace MRTTAV::platform
