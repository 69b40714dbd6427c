// tavmsg against a cache that Inboxer retrieved from tavserver: each message fails
// one kind of rule, and tavmsg must name it as the framework decides it.
#include <map>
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
#include "tools/tavmsg/product.h"

namespace MRTTAV::testing {
namespace {

using nlohmann::json;

constexpr wchar_t kProductKey[] = L"SOFTWARE\\Mirat\\Inboxer";

// A message with inline content, `attributes` on the element and `inside` after
// its contents.
std::string Message(const std::string& id, const std::string& attributes,
                    const std::string& inside = "") {
  return "<message id=\"" + id + "\" type=\"Info\" modified-timestamp=\"1\" title=\"" + id +
         "\" " + attributes + "><contents><content type=\"body\" localpath=\"" + id +
         "/body.html\"><![CDATA[<p>" + id + "</p>]]></content></contents>" + inside +
         "</message>\n";
}

std::string Popup(const std::string& priority, const std::string& interval) {
  return "pushdisplaytype=\"Popup\" pushpopupdisplaytrigger=\"launch\" priority=\"" + priority +
         "\" pushdisplayscheduletype=\"launches\" pushdisplayscheduleinterval=\"" + interval +
         "\"";
}

class TavmsgTest : public InboxerServerTest {
 protected:
  // Retrieves the catalog with Inboxer, so that the cache is a real retrieval's.
  void RetrieveCatalog() {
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
    ASSERT_EQ(LastLine(RunInboxer().out), "Successfully retrieved messages.");
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, L"SOFTWARE\\Mirat\\Inspect", L"edition",
                               L"home"));
  }

  std::vector<std::string> Identity() const {
    return {"--ini", (program_.parent_path() / "Inboxer.ini").string(),
            std::string("-c") + kLicense, std::string("-s") + kSource,
            std::string("-l") + kLanguage};
  }

  ProgramResult RunTavmsg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = Identity();
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram(TAVMSG_BINARY, all);
  }

  json RunJson(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = arguments;
    all.push_back("--json");
    const ProgramResult result = RunTavmsg(all);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return json::parse(result.out, nullptr, false);
  }

  // The product as tavmsg opens it, in this process.
  tavmsg::SystemPtr OpenProduct() {
    tavmsg::Options options;
    options.ini_file = platform::Utf8ToWide((program_.parent_path() / "Inboxer.ini").string());
    options.license = L"1111";
    options.source = L"2222";
    options.language = L"en";
    std::wstring error;
    tavmsg::SystemPtr system = tavmsg::OpenProduct(options, &error);
    EXPECT_TRUE(system) << platform::WideToUtf8(error);
    InspectedCache cache;
    EXPECT_TRUE(system && OpenInspectedCache(*system, false, cache));
    return system;
  }

  // Both registry files, byte for byte.
  static std::string RegistryBytes() {
    std::string bytes;
    for (bool machine : {false, true}) {
      const std::string path = platform::WideToUtf8(platform::RegistryDatabasePath(machine));
      for (const char* suffix : {"", "-wal", "-journal"}) bytes += ReadFileBytes(path + suffix);
      bytes += '|';
    }
    return bytes;
  }
};

// The first rule that fails, or "" when every rule passes.
std::string FirstFailingRule(const json& message) {
  for (const json& rule : message["rules"]) {
    if (!rule["passed"].get<bool>()) return rule["rule"];
  }
  return "";
}

TEST_F(TavmsgTest, WhyNamesTheRuleTheFrameworkFails) {
  RetrieveCatalog();
  {
    tavmsg::SystemPtr system = OpenProduct();
    ASSERT_TRUE(system);
    system->SetDoNotDisplay(L"dnd");
    // One launch evaluated: the next display of "notdue" is at launch count 3.
    ASSERT_TRUE(system->IsPushMessageScheduled(L"notdue", true));
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ok", ""},          {"expired", "valid-to"},        {"future", "valid-from"},
      {"regfalse", "validity"}, {"docfalse", "visibility"}, {"dnd", "do-not-display"},
      {"context", "contexts"},  {"notdue", ""},             {"winner", ""},
      {"later", ""},
  };
  std::map<std::string, json> answers;
  for (const auto& [id, rule] : cases) answers[id] = RunJson({"why", id})["message"];

  tavmsg::SystemPtr system = OpenProduct();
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
    if (!message["schedule"].is_null()) {
      EXPECT_EQ(message["schedule"]["due"].get<bool>(),
                system->IsPushMessageScheduled(wide, false));
    }
  }
  // What the rules read.
  const json& registry_atom = answers["regfalse"]["rules"][0]["atoms"][0];
  EXPECT_EQ(registry_atom["document"], "registry");
  EXPECT_NE(registry_atom["read"].get<std::string>().find("home"), std::string::npos);
  EXPECT_EQ(answers["docfalse"]["rules"][2]["atoms"][0]["document"], "systeminfo");
  const json& schedule = answers["notdue"]["schedule"];
  EXPECT_FALSE(schedule["due"].get<bool>());
  EXPECT_EQ(schedule["launch_count"], 1);
  EXPECT_EQ(schedule["next_launch"], 3);
  EXPECT_EQ(schedule["deciding_record"], 0);
  EXPECT_EQ(answers["context"]["contexts"], json::array({"settings"}));

  // The earlier candidate wins the choice; the text says so, and why the others fail.
  EXPECT_NE(RunTavmsg({"why", "later"}).out.find("winner is shown instead"), std::string::npos);
  EXPECT_NE(RunTavmsg({"why", "expired"}).out.find("Not shown: valid-to fails."),
            std::string::npos);
  EXPECT_NE(RunTavmsg({"why", "context", "--contexts", "settings"}).out.find("Passes every rule."),
            std::string::npos);
}

TEST_F(TavmsgTest, PushAndListLeaveTheRegistryAsTheyFoundIt) {
  RetrieveCatalog();
  const std::string before = RegistryBytes();
  const json push = RunJson({"push", "launch"});
  EXPECT_EQ(push["popup"], "winner");
  EXPECT_TRUE(push["bubble"].is_null());
  // "expired", "future", "regfalse", "docfalse" and "dnd" are no popups: only
  // the popups' filtering is reported, and all three pass it.
  EXPECT_TRUE(push["excluded"].empty());
  ASSERT_EQ(push["walked"].size(), 1u);
  EXPECT_EQ(push["walked"][0]["id"], "winner");
  EXPECT_EQ(RunJson({"push", "exit", "--popup"})["popup"], nullptr);
  RunJson({"push", "other"});
  RunJson({"list"});
  RunJson({"why", "later"});
  EXPECT_EQ(RegistryBytes(), before);

  // Looking changed nothing: the same choice, committed, still finds the winner.
  tavmsg::SystemPtr system = OpenProduct();
  ASSERT_TRUE(system);
  EXPECT_TRUE(system->IsPushMessageDue(0, 2));
}

TEST_F(TavmsgTest, ListShowsEveryMessageAndAnswersErrors) {
  RetrieveCatalog();
  const json list = RunJson({"list"});
  std::vector<std::string> ids;
  for (const json& message : list["messages"]) ids.push_back(message["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"ok", "expired", "future", "regfalse", "docfalse",
                                           "dnd", "context", "notdue", "winner", "later"}));
  const ProgramResult table = RunTavmsg({"list"});
  EXPECT_EQ(table.exit_code, 0);
  EXPECT_EQ(table.out.substr(0, 3), "ID\t");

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
    SCOPED_TRACE(c.arguments[0] + " " + c.says);
    const ProgramResult result = RunTavmsg(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  }
  // No ini file at all: it says which one it looked for.
  const ProgramResult no_ini =
      RunProgram(TAVMSG_BINARY, {"--ini", (root_.path() / "none.ini").string(), "list"});
  EXPECT_EQ(no_ini.exit_code, 1);
  EXPECT_NE(no_ini.err.find("none.ini"), std::string::npos);
}

TEST_F(TavmsgTest, EvalReadsTheLiveProduct) {
  RetrieveCatalog();
  const json yes = RunJson(
      {"eval", "/registry/regkey[@name='hkcu\\software\\mirat\\inspect']/regval[@value='home'] "
               "AND /systeminfo"});
  EXPECT_TRUE(yes["value"].get<bool>());
  ASSERT_EQ(yes["atoms"].size(), 2u);
  EXPECT_EQ(yes["atoms"][1]["document"], "systeminfo");
  const json no = RunJson({"eval", "/systeminfo/nosuchnode OR /userinfo/nosuchnode"});
  EXPECT_FALSE(no["value"].get<bool>());
  EXPECT_EQ(no["atoms"].size(), 2u);
}

// A pending job whose message no longer passes its conditions: listed with its
// state, then deleted by the scan at launch.
TEST_F(TavmsgTest, JobsAndTheirTrigger) {
  RetrieveCatalog();
  ASSERT_TRUE(CDownloadJobState(kProductKey, L"expired").SaveState(kJobStateInstallPending));
  json jobs = RunJson({"jobs"});
  ASSERT_EQ(jobs["jobs"].size(), 1u);
  EXPECT_EQ(jobs["jobs"][0]["id"], "expired");
  EXPECT_EQ(jobs["jobs"][0]["state"], kJobStateInstallPending);
  EXPECT_FALSE(jobs["jobs"][0]["parameter_file_read"].get<bool>());
  EXPECT_TRUE(jobs["trigger"].is_null());

  jobs = RunJson({"jobs", "trigger", "launch"});
  EXPECT_EQ(jobs["trigger"], "launch");
  EXPECT_EQ(jobs["result"], 0);
  EXPECT_TRUE(jobs["jobs"].empty());
  EXPECT_EQ(GetDownloadJobStatus(kProductKey, L"expired"), kJobStateMissing);
}

}  // namespace
}  // namespace MRTTAV::testing
