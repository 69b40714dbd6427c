/*
 * Tests for the command-line parser. Each table row builds an argument list, with a program name
 * first, and runs it through ParseCommandLine into a WAppCommandLineInfo. That object reports to a
 * ConsoleText over a string stream. The row then compares every parsed field and the exact console
 * output. A second table runs ArgumentHints after the same parse, and a third test overrides
 * ParseParam to record the per-argument walk itself.
 */
#include "app/command_line.h"

#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace MRTTAV {
namespace {

// Expected parse result; the defaults (empty texts, not preloaded, type 0) are what an absent
// switch leaves, so designated initializers let a row name only the fields it sets.
struct Parsed {
  std::wstring license{};
  std::wstring source{};
  std::wstring language{};
  bool preloaded = false;
  std::wstring url{};
  int32_t type = 0;
  std::wstring destination{};
};

// want_output is the full console text the parse writes, empty when nothing was reported.
struct Case {
  const char* name;
  std::vector<std::wstring> arguments;  // after the program name
  Parsed want;
  std::string want_output;
};

// The rows pin down these rules: '-' and '/' both work and the switch letter ignores case.
// License, source and language values are lower-cased, while destination and url keep their case.
// -t gives 0 when absent or "production" in any case, 2 for "dev", and 1 for anything else, even
// empty or "prod". Unknown switches are reported lower-cased without their prefix and parsing goes
// on, and a later value replaces an earlier one.
TEST(CommandLine, Switches) {
  const Case kCases[] = {
      {"dash with upper-case letter", {L"-C1111"}, {.license = L"1111"}, ""},
      {"slash prefix", {L"/c1111"}, {.license = L"1111"}, ""},
      {"values are lower-cased",
       {L"-cABC", L"-sXy2", L"-lEN"},
       {.license = L"abc", .source = L"xy2", .language = L"en"},
       ""},
      {"destination folder keeps its case", {L"-DOut/Dir"}, {.destination = L"Out/Dir"}, ""},
      {"url keeps its case", {L"-rSomeHost/Some/Path"}, {.url = L"SomeHost/Some/Path"}, ""},
      {"url switch letter in upper case", {L"/RHttp://Host/X"}, {.url = L"Http://Host/X"}, ""},
      {"no -t is Production", {L"-c1"}, {.license = L"1", .type = 0}, ""},
      {"-t alone is Staging", {L"-t"}, {.type = 1}, ""},
      {"-tprod is Staging", {L"-tprod"}, {.type = 1}, ""},
      {"-tlive is Staging", {L"-tlive"}, {.type = 1}, ""},
      {"-tPRODUCTION", {L"-tPRODUCTION"}, {.type = 0}, ""},
      {"-tStaging", {L"-tStaging"}, {.type = 1}, ""},
      {"-tdev", {L"-tdev"}, {.type = 2}, ""},
      {"-p ignores the rest", {L"-pxyz"}, {.preloaded = true}, ""},
      {"unknown switch is reported and parsing goes on",
       {L"-x5", L"-c1"},
       {.license = L"1"},
       "Unknown parameter: x5\n"},
      {"unknown switch is reported lower-cased", {L"/QuIeT"}, {}, "Unknown parameter: quiet\n"},
      {"bare prefix is unknown", {L"-"}, {}, "Unknown parameter: \n"},
      {"argument without prefix is ignored", {L"c1111", L"t"}, {}, ""},
      {"last value wins", {L"-c1", L"-c2", L"-tdev", L"-tx"}, {.license = L"2", .type = 1}, ""},
      {"empty value", {L"-c", L"-s2"}, {.source = L"2"}, ""},
  };
  // Each row gets its own stream, console and info object so no output or field carries over;
  // SCOPED_TRACE names the row that failed.
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    std::ostringstream out;
    ConsoleText console(out);
    WAppCommandLineInfo info(console);
    // The walk never hands the first element to the hook (see the recorder test), so every row is
    // prefixed with a program name.
    WStringList arguments{L"Inboxer"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    ParseCommandLine(arguments, info);
    EXPECT_EQ(info.m_strLicenseId, row.want.license);
    EXPECT_EQ(info.m_strSourceId, row.want.source);
    EXPECT_EQ(info.m_strLanguage, row.want.language);
    EXPECT_EQ(info.m_bPreloaded, row.want.preloaded);
    EXPECT_EQ(info.m_strServerUrl, row.want.url);
    EXPECT_EQ(info.m_nServerType, row.want.type);
    EXPECT_EQ(info.m_strDestination, row.want.destination);
    EXPECT_EQ(out.str(), row.want_output);
  }
}

// The hints name the mistake and the way to write it; a complete command line
// gets none.
TEST(CommandLine, ArgumentHints) {
  struct HintCase {
    const char* name;
    std::vector<std::wstring> arguments;
    std::vector<std::wstring> want;
  };
  // The rows show these cases: an empty switch followed by a bare value gets one hint naming both
  // and the joined form, lower-cased (-S with 2222 gives -s2222). An empty switch before another
  // switch, or last, gets a hint describing its value. Missing license, source and language each
  // get a hint, in that order, whatever -p or -t say.
  const HintCase kCases[] = {
      {"complete", {L"-c1", L"/S2", L"-len", L"-tdev"}, {}},
      {"values apart from their switches",
       {L"-c", L"1111", L"-S", L"2222", L"-len"},
       {L"-c was given without a value and 1111 apart from it: write the value right after the "
        L"switch: -c1111",
        L"-s was given without a value and 2222 apart from it: write the value right after the "
        L"switch: -s2222"}},
      {"a switch without a value before another switch",
       {L"-c", L"-s2", L"-len"},
       {L"-c was given without a value: write the license identifier right after the switch, "
        L"for example -c1111"}},
      {"the last switch without a value",
       {L"-c1", L"-s2", L"-len", L"-t"},
       {L"-t was given without a value: write the server type (production, staging or dev) right "
        L"after the switch, for example -tproduction"}},
      {"missing identifiers", {L"-p", L"-tdev", L"x"},
       {L"no license identifier was given: add -c<license_id>, for example -c1111",
        L"no source identifier was given: add -s<source_id>, for example -s2222",
        L"no language code was given: add -l<language>, for example -len"}},
      {"missing language only", {L"-c1", L"-s2", L"-p"},
       {L"no language code was given: add -l<language>, for example -len"}},
  };
  for (const HintCase& row : kCases) {
    SCOPED_TRACE(row.name);
    std::ostringstream out;
    ConsoleText console(out);
    WAppCommandLineInfo info(console);
    WStringList arguments{L"Inboxer"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    ParseCommandLine(arguments, info);
    // ArgumentHints reads the raw arguments as well as the parsed info, since a value written
    // apart from its switch is only visible in the former.
    const WStringList hints = ArgumentHints(arguments, info);
    EXPECT_EQ(std::vector<std::wstring>(hints.begin(), hints.end()), row.want);
  }
}

// The walk hands the hook each argument without its prefix, says whether it had
// one, and marks the last.
TEST(CommandLine, WalkCallsHookPerArgument) {
  struct Call {
    std::wstring param;
    bool flag;
    bool last;
    bool operator==(const Call&) const = default;
  };
  // Recorder inherits the constructors and overrides ParseParam, so the calls are captured instead
  // of filling the fields.
  struct Recorder : WAppCommandLineInfo {
    using WAppCommandLineInfo::WAppCommandLineInfo;
    void ParseParam(std::wstring_view param, bool is_flag, bool is_last) override {
      calls.push_back({std::wstring(param), is_flag, is_last});
    }
    std::vector<Call> calls;
  };
  std::ostringstream out;
  ConsoleText console(out);
  Recorder recorder(console);
  // Expected: the prefix is stripped, is_flag is true for '-' and '/' alike and false for "plain",
  // and is_last is set only on the final argument.
  ParseCommandLine({L"Inboxer", L"-c1", L"plain", L"/s2"}, recorder);
  const std::vector<Call> want = {{L"c1", true, false}, {L"plain", false, false}, {L"s2", true, true}};
  EXPECT_EQ(recorder.calls, want);
}

}  // namespace
}  // namespace MRTTAV
