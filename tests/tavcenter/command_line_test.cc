/*
 * Tests ParseOptions, which turns a list of wide-string arguments into an Options record or fills
 * an error message and returns false, and TavcenterMain, which runs the program with two FILE
 * streams standing for standard output and error and returns an exit code. The first test covers
 * the identity, serving and push options. The second checks that each bad command line yields one
 * exact message. The third captures both streams in temporary files and compares only their
 * beginnings.
 */
#include "tools/tavcenter/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tools/tavcenter/tavcenter_main.h"

namespace MRTTAV::tavcenter {
namespace {

TEST(TavcenterCommandLineTest, TakesTheIdentityAndTheServingOptions) {
  Options options;
  std::wstring error;
  // The identity options are joined to their letter and take either '-' or '/' as prefix, so
  // "-C1111" gives license "1111"; "-lEN" comes out as language "en", lowercased.
  ASSERT_TRUE(ParseOptions({L"-C1111", L"/s2222", L"-lEN", L"--ini", L"/p/Inboxer.ini",
                            L"--registry-key", L"SOFTWARE\\X", L"--ui", L"/p/pages", L"--port",
                            L"8123", L"--no-browser", L"--workflow", L"setup"},
                           &options, &error))
      << error;
  EXPECT_EQ(options.product.license, L"1111");
  EXPECT_EQ(options.product.source, L"2222");
  EXPECT_EQ(options.product.language, L"en");
  EXPECT_EQ(options.product.ini_file, L"/p/Inboxer.ini");
  EXPECT_EQ(options.product.registry_key, L"SOFTWARE\\X");
  EXPECT_EQ(options.ui_folder, L"/p/pages");
  EXPECT_EQ(options.port, 8123);
  EXPECT_FALSE(options.open_browser);
  // Neither --launch nor --exit was given, so push_phase keeps its starting value of -1.
  EXPECT_EQ(options.push_phase, -1);
  const struct {
    const wchar_t* argument;
    int phase;
  } phases[] = {{L"--launch", 0}, {L"--exit", 1}};
  for (const auto& row : phases) {
    Options push;
    // Each push option is passed twice on purpose: the parse still succeeds, so repeating the same
    // option is accepted while --launch with --exit is refused.
    ASSERT_TRUE(ParseOptions({row.argument, row.argument}, &push, &error)) << error;
    EXPECT_EQ(push.push_phase, row.phase) << row.argument;
  }
  EXPECT_EQ(options.workflow, L"setup");
  // Each of the three help spellings parses successfully and sets help; nothing else of the record
  // is checked here.
  for (const wchar_t* help : {L"-h", L"--help", L"/?"}) {
    Options asked;
    EXPECT_TRUE(ParseOptions({help}, &asked, &error));
    EXPECT_TRUE(asked.help) << help;
  }
}

TEST(TavcenterCommandLineTest, NamesWhatIsWrong) {
  struct Case {
    std::vector<std::wstring> arguments;
    // Out-of-range ports (65536, -1) are quoted back as typed; an empty --workflow value has its
    // own message, separate from a missing value; and any bare word is refused as an argument.
    const wchar_t* error;
  } cases[] = {
      {{L"--port", L"65536"}, L"--port takes a number from 0 to 65535, not 65536"},
      {{L"--port", L"-1"}, L"--port takes a number from 0 to 65535, not -1"},
      {{L"--port"}, L"--port needs a value"},
      {{L"--ui"}, L"--ui needs a value"},
      {{L"--launch", L"--exit"}, L"--launch and --exit exclude each other"},
      {{L"--workflow"}, L"--workflow needs a value"},
      {{L"--workflow", L""}, L"--workflow needs a workflow's name"},
      {{L"--workflow", L"setup", L"--exit"},
       L"--workflow and --launch or --exit exclude each other"},
      {{L"--bogus"}, L"unknown option: --bogus"},
      {{L"center"}, L"tavcenter takes no argument: center"},
  };
  for (const Case& c : cases) {
    Options options;
    std::wstring error;
    // Every case must fail and leave exactly the listed text in error; what the options record
    // holds after a failure is not checked.
    EXPECT_FALSE(ParseOptions(c.arguments, &options, &error));
    EXPECT_EQ(error, c.error);
  }
}

// What the program prints and answers before it serves anything.
TEST(TavcenterCommandLineTest, HelpAndSetupFailuresEndTheProgram) {
  // out and err are the expected beginnings of what TavcenterMain writes to each stream, and code
  // is the exit code it must return.
  struct Case {
    std::vector<std::wstring> arguments;
    int code;
    const char* out;
    const char* err;
  } cases[] = {
      {{L"/?"}, kExitStopped, "Usage: tavcenter [OPTIONS]", ""},
      {{L"--bogus"}, kExitUsage, "", "tavcenter: unknown option: --bogus\nRun 'tavcenter --help'"},
      {{L"--ui", L"/nonexistent/pages"},
       kExitSetup,
       "",
       "tavcenter: the product's pages are missing: /nonexistent/pages is no folder"},
      {{L"--ini", L"/nonexistent/Inboxer.ini"},
       kExitSetup,
       "",
       "tavcenter: cannot read /nonexistent/Inboxer.ini"},
  };
  for (const Case& c : cases) {
    // Temporary files stand in for the program's two streams so that their text can be read back
    // after the run.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    EXPECT_EQ(TavcenterMain(c.arguments, out, err), c.code);
    // Rewinds the stream, reads it to the end in 512-byte chunks and closes it, so each stream can
    // be read only once.
    auto text = [](std::FILE* file) {
      std::rewind(file);
      std::string all;
      char buffer[512];
      size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) all.append(buffer, got);
      std::fclose(file);
      return all;
    };
    const std::string printed = text(out);
    const std::string complained = text(err);
    // rfind(prefix, 0) is 0 only when the text starts with prefix; an empty prefix always matches,
    // so a case with "" leaves that stream unchecked.
    EXPECT_EQ(printed.rfind(c.out, 0), 0u) << printed;
    EXPECT_EQ(complained.rfind(c.err, 0), 0u) << complained;
  }
}

}  // namespace
}  // namespace MRTTAV::tavcenter
