// The contract of the tracking store, run on every engine: SQLite (a file below
// TAV_ROOT) and PostgreSQL (a server the test starts). Each engine runs every case
// of the table on a fresh database (a new file, a new schema), in one test, so
// that PostgreSQL starts once.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "database/sql.h"
#include "tests/support/postgresql_server.h"
#include "tests/support/server_process.h"
#include "tests/tavserver/request_documents.h"
#include "tests/support/temp_root.h"
#include "tools/tavserver/tracking_store_sql.h"

namespace MRTTAV::testing {
namespace {

using tavserver::ActionCount;
using tavserver::FeatureCount;
using tavserver::MessageDay;
using tavserver::RecordOutcome;
using tavserver::ReportFilter;
using tavserver::SqlTrackingStore;
using tavserver::TrackingReport;
using tavserver::TrackingReportTables;

// Two consecutive days, so the day filter has something to separate.
constexpr char kDay1[] = "2026-03-01";
constexpr char kDay2[] = "2026-03-02";
// Installs are 32 characters, the length of an id the store hands out (checked in the first case).
constexpr char kInstallA[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr char kInstallB[] = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// How a case reaches its engine.
struct Engine {
  // The location of a new, empty database for the case `name`.
  std::function<std::string(const std::string& name)> fresh;
  // SQL that makes every later write of feature usage fail, and SQL that undoes it.
  std::vector<std::string> break_features;
  // Undoing break_features lets the same case show that a resent post is counted after the
  // failure.
  std::vector<std::string> mend_features;
};

// License 1111 and source 2222 appear as product "1111_2222" in the read tables; both tracking
// flags are set, so message actions and feature usage are both recorded.
TrackingReport Report(const std::string& install, int64_t sequence, const std::string& day = kDay1,
                      const std::string& version = "11.0") {
  TrackingReport report;
  report.license = "1111";
  report.source = "2222";
  report.product_version = version;
  report.install_id = install;
  report.sequence = sequence;
  report.day = day;
  report.message_tracking = true;
  report.feature_usage = true;
  return report;
}

// Returns null on failure, so each case checks the pointer with ASSERT_TRUE before using it.
std::unique_ptr<SqlTrackingStore> OpenStore(const std::string& location) {
  auto store = SqlTrackingStore::Open(location);
  EXPECT_TRUE(store.ok()) << store.status();
  return store.ok() ? std::move(*store) : nullptr;
}

// On failure an empty table set is returned, so the comparisons that follow fail visibly instead
// of crashing.
TrackingReportTables ReadAll(SqlTrackingStore& store, const ReportFilter& filter = {}) {
  auto tables = store.Read(filter);
  EXPECT_TRUE(tables.ok()) << tables.status();
  return tables.ok() ? *tables : TrackingReportTables();
}

// A default outcome on failure keeps the case running, with its kind and sequence checks failing.
RecordOutcome Record(SqlTrackingStore& store, const TrackingReport& report) {
  auto outcome = store.Record(report);
  EXPECT_TRUE(outcome.ok()) << outcome.status();
  return outcome.ok() ? *outcome : RecordOutcome();
}

// "source/action=count" of every action of the message on the day; "" when none.
std::string Actions(const TrackingReportTables& tables, const std::string& message,
                    const std::string& day = kDay1) {
  for (const MessageDay& line : tables.messages) {
    if (line.message_id != message || line.day != day) continue;
    std::string text;
    for (const auto& action : line.actions) {
      // Actions are joined by single spaces, in the order the store returns them, which is what
      // the expected strings encode.
      text += (text.empty() ? "" : " ") + action.source + "/" + action.action + "=" +
              std::to_string(action.count);
    }
    return text;
  }
  return "";
}

// The pointer points into `tables` and is valid only as long as that object lives.
const MessageDay* Find(const TrackingReportTables& tables, const std::string& message,
                       const std::string& day = kDay1) {
  for (const MessageDay& line : tables.messages) {
    if (line.message_id == message && line.day == day) return &line;
  }
  return nullptr;
}

// An absent feature reads as 0 uses.
int64_t Uses(const TrackingReportTables& tables, const std::string& feature) {
  for (const auto& line : tables.features) {
    if (line.feature_id == feature) return line.uses;
  }
  return 0;
}

struct Case {
  const char* name;
  std::function<void(const Engine&, const std::string& location)> run;
};

// Built once; each case receives its engine and a location made fresh for it alone.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"a first contact gets an id and stores nothing",
       [](const Engine&, const std::string& location) {
         auto store = OpenStore(location);
         ASSERT_TRUE(store);
         // An empty install id with sequence 0 is a first contact: the store registers the install
         // and does not count the actions sent with it.
         TrackingReport report = Report("", 0);
         report.actions = {{"m1", "Center", "View", 3}};
         RecordOutcome outcome = Record(*store, report);
         EXPECT_EQ(outcome.kind, RecordOutcome::Kind::kRegistered);
         EXPECT_EQ(outcome.install_id.size(), 32u);
         // Each registration gets a new id, even for an identical report.
         EXPECT_NE(Record(*store, report).install_id, outcome.install_id);
         EXPECT_TRUE(ReadAll(*store).messages.empty());
       }},
      {"counts by message, source and action, and feature uses",
       [](const Engine&, const std::string& location) {
         auto store = OpenStore(location);
         ASSERT_TRUE(store);
         TrackingReport report = Report(kInstallA, 1);
         report.actions = {{"m1", "Center", "View", 3}, {"m1", "Center", "Click", 1},
                           {"m1", "popup", "View", 2}, {"m-2", "Center", "View", 4}};
         report.features = {{"export", 3}, {"print", 1}};
         RecordOutcome outcome = Record(*store, report);
         EXPECT_EQ(outcome.kind, RecordOutcome::Kind::kCounted);
         // The answer names the next sequence the client should send: 1 sent, 2 returned.
         EXPECT_EQ(outcome.sequence, 2);
         TrackingReportTables tables = ReadAll(*store);
         EXPECT_EQ(Actions(tables, "m1"), "Center/Click=1 Center/View=3 popup/View=2");
         EXPECT_EQ(Actions(tables, "m-2"), "Center/View=4");
         ASSERT_TRUE(Find(tables, "m1"));
         EXPECT_EQ(Find(tables, "m1")->product, "1111_2222");
         EXPECT_EQ(Find(tables, "m1")->installs, 1);
         EXPECT_EQ(Uses(tables, "export"), 3);
         ASSERT_EQ(tables.features.size(), 2u);
         EXPECT_EQ(tables.features[0].installs, 1);
       }},
      {"a retried post counts only what is new",
       [](const Engine&, const std::string& location) {
         auto store = OpenStore(location);
         ASSERT_TRUE(store);
         TrackingReport first = Report(kInstallA, 1);
         first.actions = {{"m1", "Center", "View", 3}};
         first.features = {{"export", 2}};
         EXPECT_EQ(Record(*store, first).sequence, 2);
         // The answer was lost: the same sequence again, with two more views since.
         TrackingReport retry = first;
         retry.actions = {{"m1", "Center", "View", 5}, {"m1", "Center", "Click", 1}};
         RecordOutcome again = Record(*store, retry);
         EXPECT_EQ(again.kind, RecordOutcome::Kind::kRecounted);
         EXPECT_EQ(again.sequence, 2);
         // A third copy of sequence 1 is recounted again and changes nothing.
         EXPECT_EQ(Record(*store, retry).kind, RecordOutcome::Kind::kRecounted);  // lost twice
         TrackingReportTables tables = ReadAll(*store);
         EXPECT_EQ(Actions(tables, "m1"), "Center/Click=1 Center/View=5");
         EXPECT_EQ(Uses(tables, "export"), 2);
         // The client processed the answer: the next post is new again.
         TrackingReport next = Report(kInstallA, 2);
         next.actions = {{"m1", "Center", "View", 1}};
         RecordOutcome counted = Record(*store, next);
         EXPECT_EQ(counted.kind, RecordOutcome::Kind::kCounted);
         EXPECT_EQ(counted.sequence, 3);
         // Sequence 2 matches the one the store handed out, so its single view is added: 5 + 1 =
         // 6.
         EXPECT_EQ(Actions(ReadAll(*store), "m1"), "Center/Click=1 Center/View=6");
       }},
      {"installs, the do-not-display share and product versions",
       [](const Engine&, const std::string& location) {
         auto store = OpenStore(location);
         ASSERT_TRUE(store);
         TrackingReport a = Report(kInstallA, 1, kDay1, "11.0");
         // A "donotdisplay" action feeds the do_not_display share of the message and of its
         // version.
         a.actions = {{"m1", "Center", "View", 1}, {"m1", "Center", "donotdisplay", 1}};
         TrackingReport b = Report(kInstallB, 1, kDay1, "12.0");
         b.actions = {{"m1", "Center", "View", 2}};
         Record(*store, a);
         Record(*store, b);
         const TrackingReportTables tables = ReadAll(*store);
         const MessageDay* m1 = Find(tables, "m1");
         ASSERT_TRUE(m1);
         // Two distinct installs on the same day give installs 2, and each version line keeps its
         // own installs, actions and do_not_display.
         EXPECT_EQ(m1->installs, 2);
         EXPECT_EQ(m1->do_not_display, 1);
         ASSERT_EQ(m1->versions.size(), 2u);
         EXPECT_EQ(m1->versions[0].version, "11.0");
         EXPECT_EQ(m1->versions[0].installs, 1);
         EXPECT_EQ(m1->versions[0].do_not_display, 1);
         EXPECT_EQ(m1->versions[1].version, "12.0");
         ASSERT_EQ(m1->versions[1].actions.size(), 1u);
         EXPECT_EQ(m1->versions[1].actions[0].count, 2);
         EXPECT_EQ(m1->versions[1].do_not_display, 0);
       }},
      {"days and products filter the report",
       [](const Engine&, const std::string& location) {
         auto store = OpenStore(location);
         ASSERT_TRUE(store);
         TrackingReport first = Report(kInstallA, 1, kDay1);
         first.actions = {{"m1", "Center", "View", 1}};
         TrackingReport second = Report(kInstallA, 2, kDay2);
         second.actions = {{"m1", "Center", "View", 4}};
         Record(*store, first);
         Record(*store, second);
         // The filter holds a first day, a last day and a product; kDay2 to kDay2 leaves only the
         // second day's line, with its 4 views.
         TrackingReportTables tables = ReadAll(*store, {kDay2, kDay2, ""});
         ASSERT_EQ(tables.messages.size(), 1u);
         EXPECT_EQ(Actions(tables, "m1", kDay2), "Center/View=4");
         // A product filter keeps both days' lines; an unknown product yields none.
         EXPECT_EQ(ReadAll(*store, {"", "", "1111_2222"}).messages.size(), 2u);
         EXPECT_TRUE(ReadAll(*store, {"", "", "9999_2222"}).messages.empty());
       }},
      {"a post that cannot be stored leaves nothing and no sequence behind",
       [](const Engine& engine, const std::string& location) {
         auto store = OpenStore(location);
         ASSERT_TRUE(store);
         // A second connection installs the failing trigger, outside the store's own connection.
         auto admin = platform::sql::Open(location);
         ASSERT_TRUE(admin.ok()) << admin.status();
         for (const auto& sql : engine.break_features) ASSERT_TRUE((*admin)->Execute(sql).ok());
         TrackingReport report = Report(kInstallA, 1);
         report.actions = {{"m1", "Center", "View", 3}};
         report.features = {{"export", 1}};
         EXPECT_FALSE(store->Record(report).ok());
         // The message actions were not kept either, so a post is stored completely or not at all.
         EXPECT_TRUE(ReadAll(*store).messages.empty());
         for (const auto& sql : engine.mend_features) ASSERT_TRUE((*admin)->Execute(sql).ok());
         // The client reports the same counts again, and they count, once.
         RecordOutcome outcome = Record(*store, report);
         EXPECT_EQ(outcome.kind, RecordOutcome::Kind::kCounted);
         // The failed post did not advance the sequence, so the resend of sequence 1 is counted
         // (kCounted, next 2) and not treated as a recount.
         EXPECT_EQ(outcome.sequence, 2);
         EXPECT_EQ(Actions(ReadAll(*store), "m1"), "Center/View=3");
       }},
      {"the schema is migrated once, and a newer one is refused",
       [](const Engine&, const std::string& location) {
         ASSERT_TRUE(OpenStore(location));
         auto admin = platform::sql::Open(location);
         ASSERT_TRUE(admin.ok()) << admin.status();
         // Migrating an already migrated database returns the current version.
         auto version = tavserver::MigrateTrackingSchema(**admin);
         ASSERT_TRUE(version.ok()) << version.status();
         EXPECT_EQ(*version, tavserver::kTrackingSchemaVersion);
         // Pretending to a newer schema makes Open refuse the database, with a message that names
         // the cause.
         ASSERT_TRUE((*admin)->Execute("UPDATE schema_version SET version = 99").ok());
         auto newer = SqlTrackingStore::Open(location);
         ASSERT_FALSE(newer.ok());
         EXPECT_NE(newer.status().message().find("newer than this tavserver"), std::string::npos)
             << newer.status();
       }},
      {"two servers on one store count every post",
       [](const Engine&, const std::string& location) {
         // Two stores on one location stand in for two server processes sharing one database.
         auto first = OpenStore(location);
         auto second = OpenStore(location);
         ASSERT_TRUE(first && second);
         constexpr int kThreads = 4, kPosts = 10;
         std::vector<std::thread> threads;
         for (int t = 0; t < kThreads; ++t) {
           threads.emplace_back([&, t] {
             // Odd threads write through `first`, even threads through `second`.
             SqlTrackingStore& store = t % 2 ? *first : *second;
             for (int p = 0; p < kPosts; ++p) {
               // Each post comes from an install of its own, half of them twice.
               char id[33];
               // Ids are t*1000 + p as 32 hex digits; with p below 1000 they are unique across
               // threads, e.g. t=2, p=5 gives 2005, which ends in "7d5".
               std::snprintf(id, sizeof id, "%032x", t * 1000 + p);
               TrackingReport report = Report(id, 1);
               report.actions = {{"m1", "Center", "View", 1}};
               EXPECT_TRUE(store.Record(report).ok());
               // Posts with even p are sent twice with the same sequence; the second is a recount,
               // so the totals stay at one view per install: 4 * 10 = 40 installs and 40 views.
               if (p % 2 == 0) {
                 EXPECT_TRUE(store.Record(report).ok());
               }
             }
           });
         }
         for (auto& thread : threads) thread.join();
         const TrackingReportTables tables = ReadAll(*first);
         const MessageDay* m1 = Find(tables, "m1");
         ASSERT_TRUE(m1);
         EXPECT_EQ(m1->installs, kThreads * kPosts);
         EXPECT_EQ(Actions(tables, "m1"), "Center/View=" + std::to_string(kThreads * kPosts));
       }},
  };
  return cases;
}

// SCOPED_TRACE labels any failure with the name of its case.
void RunContract(const Engine& engine) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    c.run(engine, engine.fresh(c.name));
  }
}

TEST(TrackingStoreContract, Sqlite) {
  TempRoot root;
  int number = 0;
  Engine engine;
  // The counter gives each case its own folder (case1, case2, ...); the name argument is not used.
  engine.fresh = [&](const std::string&) {
    return (root.path() / ("case" + std::to_string(++number)) / "tracking.db").string();
  };
  // RAISE(ABORT) makes every insert into feature_usage fail.
  engine.break_features = {
      "CREATE TRIGGER broken BEFORE INSERT ON feature_usage BEGIN"
      " SELECT RAISE(ABORT, 'feature usage cannot be written'); END"};
  engine.mend_features = {"DROP TRIGGER broken"};
  RunContract(engine);
}

TEST(TrackingStoreContract, Postgresql) {
  // Without the PostgreSQL binaries the test is skipped rather than failed.
  if (PostgresqlServer::BinaryFolder().empty()) {
    GTEST_SKIP() << "PostgreSQL's initdb and pg_ctl are not installed (Debian package "
                    "postgresql, which scripts/setup installs)";
  }
  PostgresqlServer server;
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  int number = 0;
  Engine engine;
  engine.fresh = [&](const std::string&) {
    // Each case gets its own schema on the one running server, which starts only once.
    const std::string schema = "case" + std::to_string(++number);
    EXPECT_TRUE(server.RunSql("CREATE SCHEMA " + schema, &error)) << error;
    return server.SchemaUri(schema);
  };
  engine.break_features = {
      "CREATE FUNCTION broken() RETURNS trigger AS $$ BEGIN"
      " RAISE EXCEPTION 'feature usage cannot be written'; END $$ LANGUAGE plpgsql",
      "CREATE TRIGGER broken BEFORE INSERT ON feature_usage FOR EACH ROW EXECUTE FUNCTION broken()"};
  // The trigger is dropped first, because it depends on the function.
  engine.mend_features = {"DROP TRIGGER broken ON feature_usage", "DROP FUNCTION broken()"};
  RunContract(engine);

  // The program on the same server: a post stored through --database, a replay
  // of it counted once, and the report read back with the program.
  SCOPED_TRACE("tavserver --database postgresql://");
  TempRoot root;
  // The counter continues past the table's cases, so the program gets a schema of its own.
  const std::string uri = engine.fresh("served");
  ServerProcess program;
  ASSERT_TRUE(program.Start({"--listen", "127.0.0.1:0", "--database", uri},
                            root.path() / "server.err"))
      << ReadFileBytes(root.path() / "server.err");
  LicenseInfo install;
  install.cookies = {{"tavinstall", kInstallA}, {"tavsequence", "1"}};
  httplib::Client client(program.base_url());
  // Both posts carry the same tavinstall cookie and tavsequence 1, so the second is a replay of
  // the first.
  for (int post = 0; post < 2; ++post) {
    httplib::Result answer =
        client.Post("/servlet/MessageCenterServer", FullRequest(install), "text/xml");
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->body.find("type=\"message_tracking\" status=\"ok\""), std::string::npos)
        << answer->body;
  }
  ServerProcess report;
  int exit_code = -1;
  std::string out;
  ASSERT_TRUE(report.Run({"report", "--database", uri, "--format", "csv"},
                         root.path() / "report.err", &exit_code, &out));
  EXPECT_EQ(exit_code, 0) << ReadFileBytes(root.path() / "report.err");
  // The report rows are keyed by UTC day, so the expected lines are built with today's UTC day.
  const std::string day = tavserver::UtcDay(std::chrono::system_clock::now());
  // The expected counts are those that FullRequest sends once; finding them after two posts shows
  // that the replay was not added.
  EXPECT_NE(out.find("message_action," + day + ",1111_2222,m1,,page,click,3,,\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("feature," + day + ",1111_2222,print,,,,2,1,\n"), std::string::npos) << out;
  // A clean stop exits with code 0.
  EXPECT_EQ(program.Stop(), 0);
}

}  // namespace
}  // namespace MRTTAV::testing
