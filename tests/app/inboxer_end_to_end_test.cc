// Runs the built Inboxer program, copied beside an ini file of the test's own, and
// compares what it prints, its exit code and the registry it leaves behind.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Printed first on every run, including runs refused for their arguments.
const std::string kBanner = "Mirat Inboxer\nVersion 11.1 using QELD11.1\n\n";
// Printed after the banner when the number of arguments is refused. The cases show that none, two,
// and seven arguments all get it, whatever they contain.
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
// Printed for a missing -c. When the source is missing too, this is the only error on standard
// output, as the "neither" case shows.
const std::string kMissingLicense = "Error: /l<license_id> parameter must be specified.\n";
const std::string kMissingSource = "Error: /s<source_id> parameter must be specified.\n";
// The product's message server: a closed loopback port, so that the connectivity
// check the product context starts contacts nothing else.
constexpr char kProductServerUrl[] = "http://127.0.0.1:1/servlet/MessageCenterServer";
// Every accepted command line ends after the server selection's empty line and the
// report with a failed retrieval and exit code 0: the server is unreachable, and
// without a language the identifiers name no message folder.
std::string RunEnd(bool preloaded, const std::string& language = "") {
  // The leading newline is the empty line after the server selection. With language "en" the run
  // ends in "No response from server"; with no language it ends in the folder error.
  return std::string("\nRetrieving ") + (preloaded ? "preloaded " : "") + "messages from \n" +
         kProductServerUrl + "\nLicense ID:    1\nSource ID:     2\nLanguage Code: " + language +
         "\n\nError: Message retrieval failed - " +
         (language.empty()
              ? "Uknown error occured - license, source or language cannot name a message folder"
              : "No response from server") +
         "\n";
}

// The machine key where the program stores the server it selected; the registry tests read it back
// after each run.
constexpr wchar_t kKey[] = L"SOFTWARE\\Mirat\\Inboxer";
constexpr wchar_t kValue[] = L"MessageServerURL";

// Each test gets a fresh temporary root. The built program is copied into its bin folder, so the
// program finds the test's own Inboxer.ini beside itself.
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
    // The environment pairs are name and value, for example {"LC_ALL", "C.UTF-8"}.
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
    // Empty by default: an argument error without a hint must leave standard error empty.
    std::string want_hint = "";  // what standard error begins with
  };
  // Printed on standard error when -l is missing, yet the run still goes on to exit 0.
  const std::string no_language =
      "Inboxer: no language code was given: add -l<language>, for example -len\n";
  const Case kCases[] = {
      {"no arguments", {}, kBanner + kUsage, 1},
      {"two arguments, both identifiers", {"-c1", "-s2"}, kBanner + kUsage, 1},
      {"seven arguments",
       {"-p", "-c1", "-s2", "-len", "-rhttp://h/s", "-tdev", "-d/tmp/out"},
       kBanner + kUsage,
       1},
      {"no license", {"-s2", "-len", "foo"}, kBanner + kMissingLicense, 1,
       "Inboxer: no license identifier was given: add -c<license_id>, for example -c1111\n"},
      {"no source", {"-c1", "-len", "-p"}, kBanner + kMissingSource, 1,
       "Inboxer: no source identifier was given: add -s<source_id>, for example -s2222\n"},
      {"neither: only the license error, both hints", {"-len", "-p", "-tdev"},
       kBanner + kMissingLicense, 1,
       "Inboxer: no license identifier was given: add -c<license_id>, for example -c1111\n"
       "Inboxer: no source identifier was given: add -s<source_id>, for example -s2222\n"},
      {"values apart from their switches", {"-c", "1111", "-s2", "-len"},
       kBanner + kMissingLicense, 1,
       "Inboxer: -c was given without a value and 1111 apart from it: write the value right "
       "after the switch: -c1111\n"},
      {"no language is accepted", {"-c1", "-s2", "-p"}, kBanner + RunEnd(true), 0, no_language},
      {"plain arguments count but are ignored",
       {"-c1", "-s2", "plain", "-len"},
       kBanner + RunEnd(false, "en"),
       0},
      {"unknown switch is reported and the run goes on",
       {"-c1", "-s2", "-x5"},
       kBanner + "Unknown parameter: x5\n" + RunEnd(false),
       0,
       no_language},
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
    // Standard error says how to mend the command line; a run that started and
    // failed then names its log.
    if (row.want_exit == 1) {
      EXPECT_EQ(result.err, row.want_hint);
    } else {
      // rfind with position 0 can only match at the start, so this is a prefix test. Standard
      // error must begin with the hint, then name the log at tmp/TAVLog under the root; the text
      // after that may vary.
      EXPECT_EQ(result.err.rfind(row.want_hint + "Inboxer: the log of this run is " +
                                     (root_.path() / "tmp" / "TAVLog").string(),
                                 0),
                0u)
          << result.err;
    }
  }
}

// Arguments and console text follow the environment's locale.
TEST_F(InboxerTest, TextInTheLocaleEncoding) {
  // The switch's letters include multi-byte UTF-8 characters given in upper case.
  ProgramResult result =
      Run({"-c1", "-s2", "-X\xC3\x84\xC3\x96"}, {{"LC_ALL", "C.UTF-8"}});
  // The unknown switch is echoed lower-cased, multi-byte letters included, so case folding works
  // on characters decoded in the locale, not on single bytes.
  EXPECT_EQ(result.out, kBanner + "Unknown parameter: x\xC3\xA4\xC3\xB6\n" + RunEnd(false));
}

// The service manager's opt-in: a failed retrieval exits with 1, its text unchanged;
// any other value keeps the 0 that scripts rely on.
TEST_F(InboxerTest, FailedRunExitsOneWhenAskedTo) {
  // Both runs print the same text; only the exit code follows the variable, and "yes" shows that a
  // value other than "1" keeps 0.
  for (const auto& [value, want_exit] : {std::pair{"1", 1}, std::pair{"yes", 0}}) {
    SCOPED_TRACE(value);
    ProgramResult result = Run({"-c1", "-s2", "-len"}, {{"INBOXER_FAILED_RUN_EXIT", value}});
    EXPECT_EQ(result.out, kBanner + RunEnd(false, "en"));
    EXPECT_EQ(result.exit_code, want_exit);
  }
}

TEST_F(InboxerTest, ServerSelectionInTheRegistry) {
  struct Case {
    const char* name;
    // previous is nullptr when there is no value before the run.
    const wchar_t* previous;  // nullptr: no value before the run
    std::vector<std::string> arguments;
    std::wstring want_after;
    int want_exit = 0;
  };
  // -tDev selects this URL, so the server type is matched without regard to case.
  const std::wstring production = WStringEx::FromUtf8(TAV_PRODUCTION_URL);
  const std::wstring dev = WStringEx::FromUtf8(TAV_DEV_URL);
  // -r is temporary when a value existed before and stays when none did. -t and the default both
  // overwrite the value. -r beats -t whatever their order, and an argument error leaves the value
  // untouched.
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
    // Deleting the key first keeps each case from seeing the value the previous case left behind.
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, kKey);
    if (row.previous != nullptr) {
      ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, kKey, kValue, row.previous));
    }
    ProgramResult result = Run(row.arguments);
    EXPECT_EQ(result.exit_code, row.want_exit);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, kKey, kValue), row.want_after);
  }
}

// A registry shared through a group, as the package makes it: a user outside the
// group is refused with standard output as scripts know it and, on standard error,
// the file, the reason and the fix; a member runs. Needs root, to run as others.
TEST_F(InboxerTest, RegistryOfAGroupRefusesNonMembersWithAHint) {
  // Skipped, not failed, when not run as root.
  if (geteuid() != 0) GTEST_SKIP() << "runs Inboxer as other users, which needs root";
  constexpr unsigned kUser = 64123;
  constexpr unsigned kGroup = 64124;
  namespace fs = std::filesystem;
  const fs::path registry = root_.path() / "registry";
  ASSERT_TRUE(fs::exists(registry / "HKLM.db"));
  // The other user must be able to pass through the root to reach the program and the registry.
  fs::permissions(root_.path(), fs::perms(0755));
  for (const char* folder : {"tmp", "locks", "user"}) {
    fs::create_directories(root_.path() / folder);
    // Sticky and writable by all, so the other user can create its own files there but not remove
    // anyone else's.
    fs::permissions(root_.path() / folder, fs::perms(01777));
  }
  ASSERT_EQ(chown(registry.c_str(), 0, kGroup), 0);
  // setgid on the folder makes new files inherit kGroup; group write lets members add files.
  ASSERT_EQ(chmod(registry.c_str(), 02775), 0);
  for (const fs::directory_entry& file : fs::directory_iterator(registry)) {
    ASSERT_EQ(chown(file.path().c_str(), 0, kGroup), 0);
    // Group may write, others only read: the outsider can read HKLM.db but not store the server
    // selection.
    ASSERT_EQ(chmod(file.path().c_str(), 0664), 0);
  }
  const struct group* named = getgrgid(kGroup);
  const std::string group = named != nullptr ? named->gr_name : std::to_string(kGroup);
  const std::string id = std::to_string(kUser);
  // setpriv sets the real and effective user and group to kUser. An empty groups argument clears
  // the supplementary groups, which makes the outsider; passing kGroup makes a member.
  auto run_as = [&](const std::string& groups) {
    std::vector<std::string> arguments = {"--reuid=" + id, "--regid=" + id};
    if (groups.empty()) {
      arguments.push_back("--clear-groups");
    } else {
      arguments.push_back("--groups=" + groups);
    }
    arguments.insert(arguments.end(), {program_.string(), "-c1", "-s2", "-len"});
    return RunProgram("/usr/bin/setpriv", arguments);
  };

  const ProgramResult outsider = run_as("");
  EXPECT_EQ(outsider.exit_code, 1);
  // The outsider stops before any server is contacted, with only the banner and this error on
  // standard output.
  EXPECT_EQ(outsider.out,
            kBanner +
                "Error: Unable to select the message server - \"MessageServerURL\" under "
                "HKEY_LOCAL_MACHINE\\SOFTWARE\\Mirat\\Inboxer cannot be stored or read back; no "
                "server was contacted. Check that the machine registry can be written.\n");
  EXPECT_NE(outsider.err.find("Inboxer: the machine registry " + (registry / "HKLM.db").string() +
                              " cannot be written by user "),
            std::string::npos)
      << outsider.err;
  // The hint follows the system's error text for the failed write and names the group whose
  // members could write.
  EXPECT_NE(outsider.err.find("(Permission denied)\nInboxer: you are not in group " + group +
                              ", whose members may write it"),
            std::string::npos)
      << outsider.err;

  const ProgramResult member = run_as(std::to_string(kGroup));
  EXPECT_EQ(member.exit_code, 0) << member.out << member.err;
  // A member's run ends like an ordinary failed retrieval, with exit 0.
  EXPECT_EQ(member.out, kBanner + RunEnd(false, "en"));
  EXPECT_EQ(member.err.find("cannot be written"), std::string::npos) << member.err;
}

}  // namespace
}  // namespace MRTTAV
