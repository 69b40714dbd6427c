// Runs the built Inboxer program, copied beside an ini file of the test's own, and
// compares what it prints, its exit code and the registry it leaves behind.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/registry.h"
#include "tests/app/run_program.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

using ::MRTTAV::testing::ProgramResult;
using ::MRTTAV::testing::RunProgram;
using ::MRTTAV::testing::TempRootTest;

const std::string kBanner = "Mirat Inboxer\nVersion 11.1 using QELD11.1\n\n";
const std::string kUsage =
    "Inboxer - Utility to retrieve messages.\n"
    "Usage: Inboxer [-p] -c<license_id> -s<source_id> -l<language_id> [-r<url>|-t<servertype>] "
    "[-d<destination folder>]\n"
    "-p : To download pre-loaded messages only.\n"
    "     By default, all messages are retrieved.\n"
    "\n"
    "-r : To specify the server to pull from by passing server url\n"
    "-t : To specify the server to pull from by passing server type:  production | staging\n"
    "     By default, message are retrieved from production server\n"
    "-d : To specify the destination folder\n"
    "     By default, message are retrieved to all user's app data folder\n"
    "Eg., Inboxer -p -c1111 -s2222 -len -r" TAV_PRODUCTION_URL "\n"
    "Eg., Inboxer -p -c1111 -s2222 -len -rproduction\n";
const std::string kMissingLicense = "Error: /l<license_id> parameter must be specified.\n";
const std::string kMissingSource = "Error: /s<source_id> parameter must be specified.\n";
// The product's message server: a closed loopback port, so that the connectivity
// check the product context starts contacts nothing else.
constexpr char kProductServerUrl[] = "http://127.0.0.1:1/servlet/MessageCenterServer";
// Every accepted command line ends after the server selection's empty line and the
// report with a failed retrieval and exit code 0: the server is unreachable, and
// without a language the identifiers name no message folder.
std::string RunEnd(bool preloaded, const std::string& language = "") {
  return std::string("\nRetrieving ") + (preloaded ? "preloaded " : "") + "messages from \n" +
         kProductServerUrl + "\nLicense ID:    1\nSource ID:     2\nLanguage Code: " + language +
         "\n\nError: Message retrieval failed - " +
         (language.empty()
              ? "Uknown error occured - license, source or language cannot name a message folder"
              : "No response from server") +
         "\n";
}

constexpr wchar_t kKey[] = L"SOFTWARE\\Mirat\\Inboxer";
constexpr wchar_t kValue[] = L"MessageServerURL";

class InboxerTest : public TempRootTest {
 protected:
  InboxerTest() : program_(root_.path() / "bin" / "Inboxer") {
    std::filesystem::create_directories(program_.parent_path());
    std::filesystem::copy_file(INBOXER_BINARY, program_);
    ::MRTTAV::testing::WriteFileBytes(program_.parent_path() / "Inboxer.ini",
                                      "registrykey=Software\\Acme\n");
    RegWriteString(HKEY_LOCAL_MACHINE, L"Software\\Acme", kValue,
                   WStringEx::FromUtf8(kProductServerUrl));
  }

  ProgramResult Run(const std::vector<std::string>& arguments,
                    const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    return RunProgram(program_, arguments, environment);
  }

  std::filesystem::path program_;
};

TEST_F(InboxerTest, OutputAndExitCode) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string want_out;
    int want_exit;
  };
  const Case kCases[] = {
      {"no arguments", {}, kBanner + kUsage, 1},
      {"two arguments, both identifiers", {"-c1", "-s2"}, kBanner + kUsage, 1},
      {"seven arguments",
       {"-p", "-c1", "-s2", "-len", "-rhttp://h/s", "-tdev", "-d/tmp/out"},
       kBanner + kUsage,
       1},
      {"no license", {"-s2", "-len", "foo"}, kBanner + kMissingLicense, 1},
      {"no source", {"-c1", "-len", "-p"}, kBanner + kMissingSource, 1},
      {"neither: only the license error", {"-len", "-p", "-tdev"}, kBanner + kMissingLicense, 1},
      {"no language is accepted", {"-c1", "-s2", "-p"}, kBanner + RunEnd(true), 0},
      {"plain arguments count but are ignored",
       {"-c1", "-s2", "plain", "-len"},
       kBanner + RunEnd(false, "en"),
       0},
      {"unknown switch is reported and the run goes on",
       {"-c1", "-s2", "-x5"},
       kBanner + "Unknown parameter: x5\n" + RunEnd(false),
       0},
      {"six arguments",
       {"-p", "/C1", "-S2", "-len", "-tdev", "-d/tmp/out"},
       kBanner + RunEnd(true, "en"),
       0},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    ProgramResult result = Run(row.arguments);
    EXPECT_EQ(result.out, row.want_out);
    EXPECT_EQ(result.exit_code, row.want_exit);
    // A run that started and failed names its log on standard error; a refused
    // command line has nothing to add to what it printed.
    if (row.want_exit == 1) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(result.err.rfind("Inboxer: the log of this run is " +
                                     (root_.path() / "tmp" / "TAVLog").string(),
                                 0),
                0u)
          << result.err;
    }
  }
}

// Arguments and console text follow the environment's locale.
TEST_F(InboxerTest, TextInTheLocaleEncoding) {
  ProgramResult result =
      Run({"-c1", "-s2", "-X\xC3\x84\xC3\x96"}, {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(result.out, kBanner + "Unknown parameter: x\xC3\xA4\xC3\xB6\n" + RunEnd(false));
}

TEST_F(InboxerTest, ServerSelectionInTheRegistry) {
  struct Case {
    const char* name;
    const wchar_t* previous;  // nullptr: no value before the run
    std::vector<std::string> arguments;
    std::wstring want_after;
    int want_exit = 0;
  };
  const std::wstring production = WStringEx::FromUtf8(TAV_PRODUCTION_URL);
  const std::wstring dev = WStringEx::FromUtf8(TAV_DEV_URL);
  const Case kCases[] = {
      {"-r with a previous value restores it", L"http://old.example/s",
       {"-c1", "-s2", "-rhttp://New.Example/Path"}, L"http://old.example/s"},
      {"-r without a previous value stays", nullptr, {"-c1", "-s2", "-rhttp://New.Example/Path"},
       L"http://New.Example/Path"},
      {"-t writes for good", L"http://old.example/s", {"-c1", "-s2", "-tDev"}, dev},
      {"neither writes Production", L"http://old.example/s", {"-c1", "-s2", "-len"}, production},
      {"-r wins over -t", nullptr, {"-c1", "-s2", "-tdev", "-rhttp://r.example/s"},
       L"http://r.example/s"},
      {"an argument error selects nothing", L"http://old.example/s", {"-s2", "-len", "-tdev"},
       L"http://old.example/s", 1},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, kKey);
    if (row.previous != nullptr) {
      ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kKey, kValue, row.previous));
    }
    ProgramResult result = Run(row.arguments);
    EXPECT_EQ(result.exit_code, row.want_exit);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey, kValue), row.want_after);
  }
}

}  // namespace
}  // namespace MRTTAV
