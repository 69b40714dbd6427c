/*
 * Drives RunRetrievalDriver with fakes that share one call log, checking console output, exit code
 * and the order of messaging-system calls. The fixture points the executable folder at bin under a
 * temporary root and hands out system_ as the messaging system. ReportTest checks the report text
 * and the server URL lookup on their own.
 */
#include "app/retrieval_driver.h"

#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "tav/registry.h"
#include "tests/app/fake_messaging_system.h"
#include "tests/support/temp_root.h"

namespace MRTTAV {
namespace {

using ::MRTTAV::testing::CallLog;
using ::MRTTAV::testing::FakeCore;
using ::MRTTAV::testing::FakeMessagingSystem;
using ::MRTTAV::testing::TempRootTest;
using ::MRTTAV::testing::WriteFileBytes;

const WStringEx kProductionUrl = WStringEx::FromUtf8(TAV_PRODUCTION_URL);

class RetrievalDriverTest : public TempRootTest {
 protected:
  RetrievalDriverTest() {
    environment_.executable_folder = (root_.path() / "bin").wstring();
    // Hands out the fixture's own fake, which outlives each driver call, so nothing is created or
    // freed by the driver.
    environment_.create_messaging_system = [this] { return &system_; };
    std::filesystem::create_directories(root_.path() / "bin");
  }

  void WriteIni(const std::string& content) {
    WriteFileBytes(root_.path() / "bin" / "Inboxer.ini", content);
  }

  int Run(std::string& output) {
    std::ostringstream out;
    ConsoleText console(out);
    WAppCommandLineInfo info(console);
    info.m_strLicenseId = L"1111";
    info.m_strSourceId = L"2222";
    info.m_strLanguage = L"en";
    // Run always supplies license 1111, source 2222 and language en.
    int code = RunRetrievalDriver(info, console, environment_);
    output = out.str();
    return code;
  }

  CallLog calls_;
  // Declared after calls_, so the log exists when the fakes bind their references to it.
  FakeMessagingSystem system_{calls_};
  FakeCore core_{calls_};
  RetrievalEnvironment environment_;
};

constexpr char kInitError[] = "Error: Unable to initialize messaging system!\n";

TEST_F(RetrievalDriverTest, NoMessagingSystem) {
  environment_.create_messaging_system = [] { return nullptr; };
  WriteIni("dllname=a.dll\n");
  std::string output;
  EXPECT_EQ(Run(output), 1);
  EXPECT_EQ(output, kInitError);
}

TEST_F(RetrievalDriverTest, InitFailsBeforeTheIniIsRead) {
  system_.init_result = false;
  // An unknown key would print a warning, so output of only kInitError shows the ini was never
  // read.
  WriteIni("unknown=1\n");
  std::string output;
  EXPECT_EQ(Run(output), 1);
  EXPECT_EQ(output, kInitError);
  // Shutdown is called even after Init fails.
  EXPECT_EQ(calls_, (CallLog{"Init(Create)", "Shutdown"}));
}

// Standard output keeps its one line; standard error names the file looked for.
TEST_F(RetrievalDriverTest, NoIniFile) {
  std::ostringstream err;
  environment_.diagnostics = &err;
  std::string output;
  EXPECT_EQ(Run(output), 1);
  EXPECT_EQ(output, "Error: No Ini file to initialise QELD\n");
  EXPECT_EQ(calls_, (CallLog{"Init(Create)", "Shutdown"}));
  // Only the first line of standard error is compared; anything after it may vary.
  EXPECT_EQ(err.str().substr(0, err.str().find('\n')),
            "Inboxer: looked for " + (root_.path() / "bin" / "Inboxer.ini").string() +
                ": No such file or directory");
}

// The report comes after the ini warnings; the product context gets the executable
// folder and the ini values in its own order.
TEST_F(RetrievalDriverTest, ReportsAndCreatesTheProductContext) {
  WriteIni(
      "productid=P1\nDllName=acme.so\nregistrykey=Software\\Acme\nextra=1\n"
      "dtafilename=acme.dta\nnlrdllname=res.so\n");
  ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, L"Software\\Acme", L"MessageServerURL",
                             L"http://acme.example/servlet/MessageCenterServer"));
  std::string output;
  // core is left null, so CreateCore answers nullptr and the run fails with exit 1 after the
  // report.
  EXPECT_EQ(Run(output), 1);
  EXPECT_EQ(output,
            "Warning: Ignoring unexpected key in QELD.ini file - extra\n"
            "Retrieving messages from \n"
            "http://acme.example/servlet/MessageCenterServer\n"
            "License ID:    1111\n"
            "Source ID:     2222\n"
            "Language Code: en\n"
            "\n"
            "Error: Failed to create TAV!\n");
  const WStringEx folder = environment_.executable_folder;
  // Order: executable folder, nlrdllname, langdir, dllname, registrykey, dtafilename, productid.
  // langdir takes the executable folder when the ini gives none, so the folder appears twice here.
  const WStringList want = {folder,          L"res.so",   folder, L"acme.so",
                            L"Software\\Acme", L"acme.dta", L"P1"};
  EXPECT_EQ(system_.create_core_arguments, want);
  EXPECT_EQ(calls_, (CallLog{"Init(Create)", "CreateCore", "Shutdown"}));
}

TEST_F(RetrievalDriverTest, IniLanguageFolderReplacesTheExecutableFolder) {
  WriteIni("langdir=/opt/acme/lang\n");
  system_.core = &core_;
  std::string output;
  Run(output);
  ASSERT_EQ(system_.create_core_arguments.size(), 7u);
  // Index 2 is the langdir slot.
  EXPECT_EQ(system_.create_core_arguments[2], L"/opt/acme/lang");
}

TEST_F(RetrievalDriverTest, NoMessageDataInterface) {
  // An empty ini names no registry key, so the report falls back to the production URL.
  WriteIni("");
  system_.core = &core_;
  std::string output;
  // A core exists but message_data is null, so the driver stops after CreateCore.
  EXPECT_EQ(Run(output), 1);
  EXPECT_EQ(output,
            "Retrieving messages from \n" + std::string(TAV_PRODUCTION_URL) +
                "\n"
                "License ID:    1111\nSource ID:     2222\nLanguage Code: en\n\n"
                "Error: Failed to get message data interface!\n");
  EXPECT_EQ(calls_, (CallLog{"Init(Create)", "CreateCore", "Shutdown"}));
}

class ReportTest : public TempRootTest {};

TEST_F(ReportTest, Text) {
  struct Case {
    const char* name;
    bool preloaded;
    std::wstring language;
    std::string want;
  };
  const Case kCases[] = {
      {"all messages", false, L"en",
       "Retrieving messages from \nhttp://h/s\nLicense ID:    1111\nSource ID:     2222\n"
       "Language Code: en\n\n"},
      {"preloaded, no language", true, L"",
       "Retrieving preloaded messages from \nhttp://h/s\nLicense ID:    1111\n"
       "Source ID:     2222\nLanguage Code: \n\n"},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    std::ostringstream out;
    ConsoleText console(out);
    WAppCommandLineInfo info(console);
    info.m_strLicenseId = L"1111";
    info.m_strSourceId = L"2222";
    info.m_strLanguage = row.language;
    info.m_bPreloaded = row.preloaded;
    PrintRetrievalReport(console, info, L"http://h/s");
    EXPECT_EQ(out.str(), row.want);
  }
}

TEST_F(ReportTest, ServerUrlFromTheProductKey) {
  ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, L"Software\\Acme", L"MessageServerURL",
                             L"http://acme.example/s"));
  ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, L"Software\\Empty", L"MessageServerURL", L""));
  ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, L"Software\\Long", L"MessageServerURL",
                             L"http://long.example/" + std::wstring(240, L'x')));
  // A selected server under the program's own key; the cases show the lookup never falls back to
  // it, not even with no product key.
  ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Mirat\\Inboxer",
                             L"MessageServerURL", L"http://selected.example/s"));
  struct Case {
    const char* name;
    WStringEx key;
    WStringEx want;
  };
  const Case kCases[] = {
      {"value under the product key", L"Software\\Acme", L"http://acme.example/s"},
      {"key names differ only in case", L"SOFTWARE\\ACME", L"http://acme.example/s"},
      {"no such key", L"Software\\Other", kProductionUrl},
      {"empty value", L"Software\\Empty", kProductionUrl},
      {"value of 260 characters", L"Software\\Long", kProductionUrl},
      {"no registry key in the ini file", L"", kProductionUrl},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReportedServerUrl(row.key), row.want);
  }
}

}  // namespace
}  // namespace MRTTAV
