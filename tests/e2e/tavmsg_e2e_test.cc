// tavmsg against a cache that Inboxer retrieved from tavserver: each message fails
// one kind of rule, and tavmsg must name it as the framework decides it.
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tav/download_jobs.h"
#include "tav/message_inspector.h"
#include "tav/platform/locations.h"
#include "tav/platform/text.h"
#include "tav/registry.h"
#include "tests/e2e/inboxer_server_fixture.h"
#include "tools/common/product.h"

namespace MRTTAV::testing {
namespace {

using nlohmann::json;

// Registry key of the product under test, reused below to build the tracking, do-not-display and
// download-job paths under the current user.
constexpr wchar_t kProductKey[] = L"SOFTWARE\\Mirat\\Inboxer";

// A message with inline content, `attributes` on the element and `inside` after
// its contents.
std::string Message(const std::string& id, const std::string& attributes,
                    const std::string& inside = "") {
  // The id is reused as title, as the content's localpath folder and as the body text.
  // `attributes` is pasted in raw, so callers pass already-quoted XML attributes. `inside` lands
  // after </contents> and before </message>.
  return "<message id=\"" + id + "\" type=\"Info\" modified-timestamp=\"1\" title=\"" + id +
         "\" " + attributes + "><contents><content type=\"body\" localpath=\"" + id +
         "/body.html\"><![CDATA[<p>" + id + "</p>]]></content></contents>" + inside +
         "</message>\n";
}

// Attributes for a popup shown at launch and scheduled by launch count; priority and interval go
// in as attribute text, e.g. Popup("5", "3") gives priority="5" and
// pushdisplayscheduleinterval="3".
std::string Popup(const std::string& priority, const std::string& interval) {
  return "pushdisplaytype=\"Popup\" pushpopupdisplaytrigger=\"launch\" priority=\"" + priority +
         "\" pushdisplayscheduletype=\"launches\" pushdisplayscheduleinterval=\"" + interval +
         "\"";
}

// Each test starts with RetrieveCatalog; the remaining helpers run the tool with a fixed identity
// or reopen the product in-process to compare answers.
class TavmsgTest : public InboxerServerTest {
 protected:
  // Retrieves the catalog with Inboxer, so that the cache is a real retrieval's.
  void RetrieveCatalog() {
    // Ten messages in a fixed order, which the list test expects back unchanged. Each one fails
    // one rule or none. "regfalse" asks for edition 'pro', but the value written after retrieval
    // is 'home', so its validity rule fails. "dnd" and "context" differ from "ok" only through
    // state added later or a context the run lacks.
    WriteMessages(MessagesDocument({
        Message("ok", ""),
        Message("expired", "valid-to=\"1000000000\""),
        Message("future", "valid-from=\"4000000000\""),
        Message("regfalse",
                "validity=\"/registry/regkey[@name='hkcu\\software\\mirat\\inspect']/"
                "regval[@name='edition' and @value='pro']\""),
        Message("docfalse", "visibility=\"/systeminfo/nosuchnode\""),
        Message("dnd", ""),
        Message("context", "", "<contexts><context id=\"settings\"/></contexts>"),
        Message("notdue", Popup("5", "3")),
        Message("winner", Popup("1", "1")),
        Message("later", Popup("2", "1")),
    }));
    ASSERT_TRUE(StartServer());
    // The product's last output line must be its success message, so a cache exists before any
    // tavmsg command reads it.
    ASSERT_EQ(LastLine(RunInboxer().out), "Successfully retrieved messages.");
    // Written after retrieval but before any tavmsg run, so "regfalse" is judged against 'home'.
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, L"SOFTWARE\\Mirat\\Inspect", L"edition",
                               L"home"));
  }

  std::vector<std::string> Identity() const {
    // The ini sits beside the product binary, and license, source and language use the attached
    // form, e.g. "-c" followed directly by the value.
    return {"--ini", (program_.parent_path() / "Inboxer.ini").string(),
            std::string("-c") + kLicense, std::string("-s") + kSource,
            std::string("-l") + kLanguage};
  }

  ProgramResult RunTavmsg(const std::vector<std::string>& arguments) {
    // Identity options always come first and the command's own arguments after them.
    std::vector<std::string> all = Identity();
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram(TAVMSG_BINARY, all);
  }

  // The parse is called with exceptions off, so unparsable output yields a discarded value rather
  // than throwing; callers then see it through is_object or missing keys. A nonzero exit is
  // recorded as a failure but parsing still happens.
  json RunJson(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = arguments;
    all.push_back("--json");
    const ProgramResult result = RunTavmsg(all);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return json::parse(result.out, nullptr, false);
  }

  // The product as tavmsg opens it, in this process, with its cache inspected.
  tools::SystemPtr OpenInspectedProduct() {
    // The inspected cache is a local that ends on return; only the opened system is handed back.
    // If the system is null, the && stops OpenInspectedCache from being called and the expectation
    // fails.
    tools::SystemPtr system = OpenProduct();
    InspectedCache cache;
    EXPECT_TRUE(system && OpenInspectedCache(*system, false, cache));
    return system;
  }

  // Both registry files, byte for byte.
  static std::string RegistryBytes() {
    std::string bytes;
    // false and true select the current-user and machine databases; each database's main file and
    // its -wal and -journal companions are concatenated.
    for (bool machine : {false, true}) {
      const std::string path = platform::WideToUtf8(platform::RegistryDatabasePath(machine));
      for (const char* suffix : {"", "-wal", "-journal"}) bytes += ReadFileBytes(path + suffix);
      // The separator keeps bytes that move from one database to the other from producing the same
      // concatenation.
      bytes += '|';
    }
    return bytes;
  }
};

// The JSON shapes docs/tavmsg.md documents: its ```json NAME blocks by name.
std::map<std::string, json> DocumentedShapes() {
  // TAV_SOURCE_DIR is supplied at build time, so the page is read from the source tree, not from
  // the build output.
  const std::string page = ReadFileBytes(std::string(TAV_SOURCE_DIR) + "/docs/tavmsg.md");
  // The name is lowercase letters and hyphens, and the body runs to the next backtick, so a block
  // containing a backtick would not match.
  const std::regex block("```json ([a-z-]+)\n([^`]*)```");
  std::map<std::string, json> shapes;
  // A later block with the same name replaces an earlier one, and a body that is not valid JSON
  // throws here because exceptions are left on.
  for (std::sregex_iterator it(page.begin(), page.end(), block), end; it != end; ++it) {
    shapes[(*it)[1]] = json::parse((*it)[2].str());
  }
  return shapes;
}

// Where `value` differs from `shape` (a type name such as "string|null", a
// named shape, a list of one element shape, or an object of exactly those keys).
void CheckShape(const json& value, const json& shape, const std::map<std::string, json>& shapes,
                const std::string& where, std::vector<std::string>& problems) {
  // A list shape uses only its first element as the shape of every item, so an empty value list
  // always passes.
  if (shape.is_array()) {
    if (!value.is_array()) {
      problems.push_back(where + ": not a list");
      return;
    }
    for (size_t i = 0; i < value.size(); ++i) {
      CheckShape(value[i], shape[0], shapes, where + "[" + std::to_string(i) + "]", problems);
    }
    return;
  }
  if (shape.is_object()) {
    if (!value.is_object()) {
      problems.push_back(where + ": not an object");
      return;
    }
    // Missing keys are reported while the shape's keys are walked, and undocumented ones
    // afterwards while the value's keys are walked. With nlohmann's sorted object keys,
    // "$.cache.now" is reported before "$.extra".
    for (const auto& [key, member] : shape.items()) {
      if (!value.contains(key)) {
        problems.push_back(where + "." + key + ": missing");
      } else {
        CheckShape(value[key], member, shapes, where + "." + key, problems);
      }
    }
    for (const auto& [key, member] : value.items()) {
      if (!shape.contains(key)) problems.push_back(where + "." + key + ": not documented");
    }
    return;
  }
  // Anything that is neither list nor object is read as '|'-separated alternatives tried left to
  // right; "string|null" accepts a string, then a null.
  const std::string names = shape.get<std::string>();
  size_t start = 0;
  // With <=, an empty name after a trailing bar is still tried. When no bar remains, substr with
  // npos takes the rest of the string.
  while (start <= names.size()) {
    const size_t bar = names.find('|', start);
    const std::string name = names.substr(start, bar == std::string::npos ? bar : bar - start);
    if ((name == "string" && value.is_string()) ||
        (name == "integer" && value.is_number_integer()) ||
        (name == "boolean" && value.is_boolean()) || (name == "null" && value.is_null())) {
      return;
    }
    // A named shape that matches ends the check. If it fails and is the last alternative, its own
    // problems are reported instead of the generic line. Otherwise its problems are dropped and
    // the next alternative is tried.
    if (shapes.count(name) != 0) {
      std::vector<std::string> inner;
      CheckShape(value, shapes.at(name), shapes, where, inner);
      if (inner.empty()) return;
      if (bar == std::string::npos) {
        problems.insert(problems.end(), inner.begin(), inner.end());
        return;
      }
    }
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  // Reached only when no alternative matched and the last one was a plain type name, e.g.
  // "$.cache.now: is \"soon\", not integer".
  problems.push_back(where + ": is " + value.dump() + ", not " + names);
}

// The first rule that fails, or "" when every rule passes.
std::string FirstFailingRule(const json& message) {
  // Rules are scanned in the order the tool lists them, and the name of the first one with passed
  // false is returned.
  for (const json& rule : message["rules"]) {
    if (!rule["passed"].get<bool>()) return rule["rule"];
  }
  return "";
}

TEST_F(TavmsgTest, WhyNamesTheRuleTheFrameworkFails) {
  RetrieveCatalog();
  {
    // Scoped so this in-process handle is released before the tool runs. It marks "dnd"
    // do-not-display and performs one launch evaluation of "notdue" with true.
    tools::SystemPtr system = OpenInspectedProduct();
    ASSERT_TRUE(system);
    system->SetDoNotDisplay(L"dnd");
    // One launch evaluated: the next display of "notdue" is at launch count 3.
    ASSERT_TRUE(system->IsPushMessageScheduled(L"notdue", true));
  }
  // The expected first failing rule per message, where "" means every rule passes. The three
  // popups all pass their rules and differ only in schedule and in which one is chosen.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ok", ""},          {"expired", "valid-to"},        {"future", "valid-from"},
      {"regfalse", "validity"}, {"docfalse", "visibility"}, {"dnd", "do-not-display"},
      {"context", "contexts"},  {"notdue", ""},             {"winner", ""},
      {"later", ""},
  };
  std::map<std::string, json> answers;
  // All answers are collected before the product is reopened here, so the comparisons read the
  // same state the tool saw.
  for (const auto& [id, rule] : cases) answers[id] = RunJson({"why", id})["message"];

  // The tool's valid, visible and due answers must equal the framework's own answers for the same
  // ids. Here IsPushMessageScheduled is called with false, unlike the true used in the setup
  // block.
  tools::SystemPtr system = OpenInspectedProduct();
  ASSERT_TRUE(system);
  IMessageData* data = system->GetMessageData();
  for (const auto& [id, rule] : cases) {
    SCOPED_TRACE(id);
    const json& message = answers[id];
    ASSERT_TRUE(message.is_object());
    EXPECT_EQ(FirstFailingRule(message), rule);
    const std::wstring wide = platform::Utf8ToWide(id);
    EXPECT_EQ(message["valid"].get<bool>(), data->IsMessageValid(wide));
    EXPECT_EQ(message["visible"].get<bool>(), data->IsMessageVisible(wide));
    // Messages without a push schedule report null, so only the three popups are checked for due.
    if (!message["schedule"].is_null()) {
      EXPECT_EQ(message["schedule"]["due"].get<bool>(),
                system->IsPushMessageScheduled(wide, false));
    }
  }
  // What the rules read.
  const json& registry_atom = answers["regfalse"]["rules"][0]["atoms"][0];
  // The first atom of the first rule reads the registry document, and what it read includes the
  // 'home' written in RetrieveCatalog.
  EXPECT_EQ(registry_atom["document"], "registry");
  EXPECT_NE(registry_atom["read"].get<std::string>().find("home"), std::string::npos);
  // Index 2 relies on the tool listing this message's rules in a fixed order, with visibility
  // third.
  EXPECT_EQ(answers["docfalse"]["rules"][2]["atoms"][0]["document"], "systeminfo");
  const json& schedule = answers["notdue"]["schedule"];
  EXPECT_FALSE(schedule["due"].get<bool>());
  // The single launch evaluated above gives count 1; the next display is at 3, so "notdue" is not
  // yet due.
  EXPECT_EQ(schedule["launch_count"], 1);
  EXPECT_EQ(schedule["next_launch"], 3);
  EXPECT_EQ(schedule["deciding_record"], 0);
  EXPECT_EQ(answers["context"]["contexts"], json::array({"settings"}));

  // The earlier candidate wins the choice; the text says so, and why the others fail.
  EXPECT_NE(RunTavmsg({"why", "later"}).out.find("winner is shown instead"), std::string::npos);
  EXPECT_NE(RunTavmsg({"why", "expired"}).out.find("Not shown: valid-to fails."),
            std::string::npos);
  // Supplying the context the message declares turns its failing contexts rule into a pass.
  EXPECT_NE(RunTavmsg({"why", "context", "--contexts", "settings"}).out.find("Passes every rule."),
            std::string::npos);
}

TEST_F(TavmsgTest, PushAndListLeaveTheRegistryAsTheyFoundIt) {
  RetrieveCatalog();
  // A snapshot of both databases before any command; every command below must leave them
  // byte-identical.
  const std::string before = RegistryBytes();
  const json push = RunJson({"push", "launch"});
  EXPECT_EQ(push["popup"], "winner");
  // The catalog contains no bubble message, so no bubble is chosen.
  EXPECT_TRUE(push["bubble"].is_null());
  // "expired", "future", "regfalse", "docfalse" and "dnd" are no popups: only
  // the popups' filtering is reported, and all three pass it.
  EXPECT_TRUE(push["excluded"].empty());
  // Only one walked entry is reported, and it is the chosen popup.
  ASSERT_EQ(push["walked"].size(), 1u);
  EXPECT_EQ(push["walked"][0]["id"], "winner");
  // Every popup in the catalog triggers at launch, so an exit run chooses none.
  EXPECT_EQ(RunJson({"push", "exit", "--popup"})["popup"], nullptr);
  RunJson({"push", "other"});
  RunJson({"list"});
  RunJson({"why", "later"});
  EXPECT_EQ(RegistryBytes(), before);

  // Looking changed nothing: the same choice, committed, still finds the winner.
  tools::SystemPtr system = OpenInspectedProduct();
  ASSERT_TRUE(system);
  EXPECT_TRUE(system->IsPushMessageDue(0, 2));
}

// Tracking left by an older release: counts not yet reported and no layout
// "Version". Only the product's next retrieval may upgrade it; an inspector that
// did would drop those counts unreported.
TEST_F(TavmsgTest, ReadingAnOlderTrackingLayoutChangesNothing) {
  RetrieveCatalog();
  const std::wstring tracking = std::wstring(kProductKey) + L"\\msgtracking";
  // Removing Version and adding an unreported count and a first timestamp reproduce the older
  // layout.
  ASSERT_TRUE(RegDeleteValueExisting(HKEY_CURRENT_USER, tracking, L"Version"));
  ASSERT_TRUE(RegWriteNumber(HKEY_CURRENT_USER, tracking + L"\\winner\\Center\\View", L"Count", 3));
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, tracking + L"\\winner", L"firsttimestamp",
                             L"1700000000"));
  // The do-not-display mark is written directly into the registry, not through SetDoNotDisplay, so
  // it is read in the older layout too.
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, std::wstring(kProductKey) + L"\\msg\\dnd",
                             L"DNDFlag", L"1"));
  // Every command is included, each with both databases compared before and after its run.
  const std::vector<std::vector<std::string>> commands = {
      {"list"}, {"list", "--type", "Info"}, {"why", "winner"}, {"why", "dnd"},
      {"push", "launch"}, {"push", "exit"}, {"push", "other", "--bubble"},
      {"eval", "/systeminfo"}, {"jobs"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0] + (command.size() > 1 ? " " + command[1] : ""));
    const std::string before = RegistryBytes();
    const ProgramResult result = RunTavmsg(command);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(RegistryBytes(), before);
  }
  // The counts left by the older layout are still there after every command.
  uint32_t count = 0;
  EXPECT_TRUE(RegReadNumber(HKEY_CURRENT_USER, tracking + L"\\winner\\Center\\View", L"Count", count));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, tracking + L"\\winner", L"firsttimestamp"),
            L"1700000000");
  // The mark was read all the same.
  EXPECT_TRUE(RunJson({"why", "dnd"})["message"]["do_not_display"].get<bool>());
}

TEST_F(TavmsgTest, ListShowsEveryMessageAndAnswersErrors) {
  RetrieveCatalog();
  const json list = RunJson({"list"});
  std::vector<std::string> ids;
  for (const json& message : list["messages"]) ids.push_back(message["id"]);
  // The list keeps the catalog's order, not an order sorted by id.
  EXPECT_EQ(ids, (std::vector<std::string>{"ok", "expired", "future", "regfalse", "docfalse",
                                           "dnd", "context", "notdue", "winner", "later"}));
  const ProgramResult table = RunTavmsg({"list"});
  EXPECT_EQ(table.exit_code, 0);
  // Without --json the list prints a tab-separated table whose header starts with the ID column.
  EXPECT_EQ(table.out.substr(0, 3), "ID\t");

  // As the table shows, exit code 1 marks a failure at run time (an unknown id, no cache, a
  // missing ini) and 2 a misused command line.
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    const char* says;
  };
  const Case cases[] = {
      {{"why", "nosuch"}, 1, "no message \"nosuch\""},
      {{"list", "--preloaded"}, 1, "no messages cache"},
      {{"push", "sometime"}, 2, "push takes launch, exit or other"},
      {{"why"}, 2, "why takes one message id"},
      {{"jobs", "trigger", "never"}, 2, "jobs trigger takes launch, exit or logon"},
      {{"list", "--bubble"}, 2, "--popup and --bubble belong to push"},
  };
  for (const Case& c : cases) {
    // The trace joins only the command and the expected message, so the failing case can be told
    // apart in the output.
    SCOPED_TRACE(c.arguments[0] + " " + c.says);
    const ProgramResult result = RunTavmsg(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
  // Each help spelling runs without identity options, exits 0 and starts its output with the usage
  // line; rfind at position 0 is a starts-with test.
  for (const char* help : {"--help", "-h", "/?"}) {
    const ProgramResult result = RunProgram(TAVMSG_BINARY, {help});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.rfind("Usage: tavmsg", 0), 0u) << help;
  }
  // An ini file without the registry key: --registry-key gives it.
  const std::string keyless = (root_.path() / "keyless.ini").string();
  // The ini carries only a product id, so the registry key must come from the command line.
  WriteFileBytes(keyless, "productid=Inboxer\n");
  const std::vector<std::string> identity = {"--ini", keyless, "-c1111", "-s2222", "-len"};
  std::vector<std::string> arguments = identity;
  arguments.push_back("list");
  const ProgramResult without_key = RunProgram(TAVMSG_BINARY, arguments);
  EXPECT_EQ(without_key.exit_code, 1);
  EXPECT_NE(without_key.err.find("--registry-key"), std::string::npos);
  // With the key given, the same list as the catalog comes back, with as many messages as the
  // earlier list.
  arguments.insert(arguments.end(), {"--registry-key", "SOFTWARE\\Mirat\\Inboxer", "--json"});
  const ProgramResult with_key = RunProgram(TAVMSG_BINARY, arguments);
  EXPECT_EQ(with_key.exit_code, 0) << with_key.err;
  EXPECT_EQ(json::parse(with_key.out, nullptr, false)["messages"].size(), ids.size());
  // No ini file at all: it says which one it looked for.
  const ProgramResult no_ini =
      RunProgram(TAVMSG_BINARY, {"--ini", (root_.path() / "none.ini").string(), "list"});
  EXPECT_EQ(no_ini.exit_code, 1);
  EXPECT_NE(no_ini.err.find("none.ini"), std::string::npos);
}

TEST_F(TavmsgTest, EvalReadsTheLiveProduct) {
  RetrieveCatalog();
  // A registry atom that matches the 'home' value written at setup, joined by AND with a
  // systeminfo atom; both atoms are reported in order.
  const json yes = RunJson(
      {"eval", "/registry/regkey[@name='hkcu\\software\\mirat\\inspect']/regval[@value='home'] "
               "AND /systeminfo"});
  EXPECT_TRUE(yes["value"].get<bool>());
  ASSERT_EQ(yes["atoms"].size(), 2u);
  EXPECT_EQ(yes["atoms"][1]["document"], "systeminfo");
  // Both nodes are absent, yet both atoms are still reported, so the report lists every atom
  // rather than stopping early.
  const json no = RunJson({"eval", "/systeminfo/nosuchnode OR /userinfo/nosuchnode"});
  EXPECT_FALSE(no["value"].get<bool>());
  EXPECT_EQ(no["atoms"].size(), 2u);
}

// A pending job whose message no longer passes its conditions: listed with its
// state, then deleted by the scan at launch.
TEST_F(TavmsgTest, JobsAndTheirTrigger) {
  RetrieveCatalog();
  // A pending-install job for a message that fails valid-to, with no parameter file written.
  ASSERT_TRUE(CDownloadJobState(kProductKey, L"expired").SaveState(kJobStateInstallPending));
  json jobs = RunJson({"jobs"});
  ASSERT_EQ(jobs["jobs"].size(), 1u);
  EXPECT_EQ(jobs["jobs"][0]["id"], "expired");
  EXPECT_EQ(jobs["jobs"][0]["state"], kJobStateInstallPending);
  EXPECT_FALSE(jobs["jobs"][0]["parameter_file_read"].get<bool>());
  // Without a trigger subcommand no trigger is run, and the field is null.
  EXPECT_TRUE(jobs["trigger"].is_null());

  // A job with its parameter file: the install decision for each trigger.
  ASSERT_TRUE(CDownloadJobState(kProductKey, L"ok").SaveState(kJobStateInstallPending));
  jobs = RunJson({"jobs"});
  ASSERT_EQ(jobs["jobs"].size(), 2u);
  // The order of jobs is not assumed; the "ok" entry is picked by id.
  const json& ok = jobs["jobs"][0]["id"] == "ok" ? jobs["jobs"][0] : jobs["jobs"][1];
  // The parameter file goes to the path the tool itself reported; its initial trigger is app_exit
  // and its resumption trigger app_launch.
  WriteFileBytes(ok["parameter_file"].get<std::string>(),
                 "<dlx_params base_regkey=\"SOFTWARE\\Mirat\\Inboxer\" id=\"ok\" title=\"Ok 2\" "
                 "download_url=\"http://127.0.0.1:1/\" download_dir=\"/tmp\"><downloads>"
                 "<download url=\"a.sh\" size=\"1\"/></downloads><runcommands "
                 "initial_trigger=\"app_exit\" resumption_trigger=\"app_launch\" "
                 "run_option=\"wait\" install_ui_path=\"i.htm\"><runcommand name=\"sh\" "
                 "param=\"a.sh\"/></runcommands></dlx_params>");
  jobs = RunJson({"jobs"});
  ASSERT_EQ(jobs["jobs"].size(), 2u);
  const json& read = jobs["jobs"][0]["id"] == "ok" ? jobs["jobs"][0] : jobs["jobs"][1];
  ASSERT_EQ(read["id"], "ok");
  EXPECT_TRUE(read["parameter_file_read"].get<bool>()) << read["parameter_file_problem"];
  EXPECT_EQ(read["title"], "Ok 2");
  // Installation pending: the resumption trigger decides, for app_launch, app_exit
  // and logon in turn.
  EXPECT_EQ(read["install_triggers"], json::array({"app_launch"}));
  // The framework's decision strings are compared verbatim, one for each of launch, exit and logon
  // in turn.
  EXPECT_EQ(read["install_decisions"],
            json::array({"Installing job because DLX launch trigger 0  matches the resume trigger 0",
                         "Skipping install because DLX launch trigger is 1 and resume trigger is 0",
                         "Skipping install because DLX launch trigger is 3 and resume trigger is 0"}));
  // Removing "ok" leaves only the "expired" job for the launch scan.
  ASSERT_TRUE(CDownloadJobState(kProductKey, L"ok").Delete());

  // The launch scan deletes the job whose message no longer passes, so the list is empty
  // afterwards and the job's status reads as missing.
  jobs = RunJson({"jobs", "trigger", "launch"});
  EXPECT_EQ(jobs["trigger"], "launch");
  EXPECT_EQ(jobs["result"], 0);
  EXPECT_TRUE(jobs["jobs"].empty());
  EXPECT_EQ(GetDownloadJobStatus(kProductKey, L"expired"), kJobStateMissing);
}

// Every command's document has the shape docs/tavmsg.md gives it.
TEST_F(TavmsgTest, JsonHasTheDocumentedShape) {
  RetrieveCatalog();
  // A not-started job, so the jobs document has an entry to check.
  ASSERT_TRUE(CDownloadJobState(kProductKey, L"ok").SaveState(kJobStateNotStarted));
  const std::map<std::string, json> shapes = DocumentedShapes();
  // "why" runs twice: once for a popup that passes every rule and once for a message whose rules
  // read the registry, so both parts of that shape are filled.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"tavmsg-list", {"list"}},
      {"tavmsg-why", {"why", "later"}},
      {"tavmsg-why", {"why", "regfalse"}},
      {"tavmsg-push", {"push", "launch"}},
      {"tavmsg-eval", {"eval", "/systeminfo OR /registry/regkey"}},
      {"tavmsg-jobs", {"jobs"}},
      {"tavmsg-jobs", {"jobs", "trigger", "logon"}},
  };
  for (const auto& [shape, arguments] : cases) {
    SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : ""));
    // Each shape name must appear exactly once in the map built from the page.
    ASSERT_EQ(shapes.count(shape), 1u);
    const json document = RunJson(arguments);
    std::vector<std::string> problems;
    CheckShape(document, shapes.at(shape), shapes, "$", problems);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  }
  // The check itself: a field the page does not name, and one of the wrong type.
  json changed = RunJson({"list"});
  changed["extra"] = 1;
  changed["cache"]["now"] = "soon";
  std::vector<std::string> problems;
  CheckShape(changed, shapes.at("tavmsg-list"), shapes, "$", problems);
  EXPECT_EQ(problems, (std::vector<std::string>{"$.cache.now: is \"soon\", not integer",
                                                "$.extra: not documented"}));
}

}  // namespace
}  // namespace MRTTAV::testing
