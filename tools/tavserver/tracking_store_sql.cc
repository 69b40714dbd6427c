/*
 * Implements the tracking store on a SQL connection: a versioned schema, a small connection pool,
 * and the transactional recording and reading of reports. Record and Read each borrow a connection
 * through Acquire and give it back through a Lease, so open connections stay at most
 * kMaxConnections. Recording runs inside one Transaction: it locks the install's row, decides from
 * the sequence cookie whether the post retries the last answer, rewrites the install's
 * acknowledged counts, adds only new counts to the daily tables, and advances the sequence before
 * committing. Reading runs five filtered queries and merges their rows in ordered maps into
 * per-day message and feature tables.
 */
#include "tools/tavserver/tracking_store_sql.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <tuple>
#include <utility>

namespace MRTTAV::tavserver {
namespace {

using platform::Status;
using platform::StatusOr;
using platform::sql::AsInt;
using platform::sql::AsText;
using platform::sql::Connection;
using platform::sql::Rows;
using platform::sql::Value;

// Each migration is the statements that take the schema from the version before
// it to its own; never edit one that has shipped, add the next.
const std::vector<std::vector<const char*>>& Migrations() {
  // Entry i holds the statements that take the schema from version i to i + 1, so
  // MigrateTrackingSchema runs migrations[version] and the schema's latest version equals
  // migrations.size().
  static const std::vector<std::vector<const char*>> migrations = {
      // 1: the installs, what each was last acknowledged for, and the counts.
      {
          "CREATE TABLE installs ("
          "  install_id TEXT PRIMARY KEY,"
          "  sequence BIGINT NOT NULL,"
          "  license TEXT NOT NULL, source TEXT NOT NULL, product_version TEXT NOT NULL,"
          "  first_day TEXT NOT NULL, last_day TEXT NOT NULL)",
          // The counts of the install's last acknowledged post: kind 'm' (message,
          // source, action) or 'f' (feature, '', '').
          "CREATE TABLE install_acks ("
          "  install_id TEXT NOT NULL, kind TEXT NOT NULL, item TEXT NOT NULL,"
          "  source TEXT NOT NULL, action TEXT NOT NULL, count BIGINT NOT NULL,"
          "  PRIMARY KEY (install_id, kind, item, source, action))",
          "CREATE TABLE message_actions ("
          "  day TEXT NOT NULL, license TEXT NOT NULL, source TEXT NOT NULL,"
          "  product_version TEXT NOT NULL, message_id TEXT NOT NULL,"
          "  action_source TEXT NOT NULL, action TEXT NOT NULL, count BIGINT NOT NULL,"
          "  PRIMARY KEY (day, license, source, product_version, message_id, action_source,"
          "               action))",
          "CREATE TABLE message_installs ("
          "  day TEXT NOT NULL, license TEXT NOT NULL, source TEXT NOT NULL,"
          "  product_version TEXT NOT NULL, message_id TEXT NOT NULL, install_id TEXT NOT NULL,"
          "  do_not_display BIGINT NOT NULL,"
          "  PRIMARY KEY (day, license, source, message_id, product_version, install_id))",
          "CREATE TABLE custom_data ("
          "  license TEXT NOT NULL, source TEXT NOT NULL, message_id TEXT NOT NULL,"
          "  install_id TEXT NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL,"
          "  day TEXT NOT NULL,"
          "  PRIMARY KEY (license, source, message_id, install_id, name))",
          "CREATE TABLE feature_usage ("
          "  day TEXT NOT NULL, license TEXT NOT NULL, source TEXT NOT NULL,"
          "  product_version TEXT NOT NULL, feature_id TEXT NOT NULL, count BIGINT NOT NULL,"
          "  PRIMARY KEY (day, license, source, product_version, feature_id))",
          "CREATE TABLE feature_installs ("
          "  day TEXT NOT NULL, license TEXT NOT NULL, source TEXT NOT NULL,"
          "  feature_id TEXT NOT NULL, install_id TEXT NOT NULL,"
          "  PRIMARY KEY (day, license, source, feature_id, install_id))",
          "CREATE TABLE file_info ("
          "  install_id TEXT NOT NULL, license TEXT NOT NULL, source TEXT NOT NULL,"
          "  file_name TEXT NOT NULL, version TEXT NOT NULL, checksum TEXT NOT NULL,"
          "  day TEXT NOT NULL,"
          "  PRIMARY KEY (install_id, file_name))",
      },
  };
  return migrations;
}

// Builds 32 lowercase hex digits, each from the low four bits of one random_device draw, giving
// 128 random bits per id.
std::string NewInstallId() {
  std::random_device random;
  std::string id;
  constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) id += kHex[random() & 0xf];
  return id;
}

// Compares case-insensitively, so "donotdisplay" and "DONOTDISPLAY" both match; the size check
// comes first so std::equal never reads past the end of the marker.
bool IsDoNotDisplay(std::string_view action) {
  std::string_view marker = kDoNotDisplayAction;
  return action.size() == marker.size() &&
         std::equal(action.begin(), action.end(), marker.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// The rolled-back transaction of a failed operation.
class Transaction {
 public:
  explicit Transaction(Connection& connection) : connection_(connection) {}
  ~Transaction() {
    if (open_) connection_.Rollback();
  }
  Status Begin() {
    Status status = connection_.Begin();
    open_ = status.ok();
    return status;
  }
  // A failed commit is rolled back here and open_ is cleared either way, so the destructor never
  // rolls back a second time.
  Status Commit() {
    Status status = connection_.Commit();
    if (!status.ok()) connection_.Rollback();
    open_ = false;
    return status;
  }

 private:
  Connection& connection_;
  bool open_ = false;
};

using AckKey = std::tuple<std::string, std::string, std::string, std::string>;  // kind, item, source, action

// Writes the report's full counts as the install's new acknowledgement and adds only the new part
// to the daily totals. The caller must have deleted the install's old acknowledgement rows first,
// since these plain INSERTs would otherwise collide on the primary key.
Status StoreCounts(Connection& db, const TrackingReport& report, bool retry,
                   const std::map<AckKey, int64_t>& acknowledged) {
  // On a retry only the growth past the acknowledged count is new, clamped at zero: acknowledged
  // View 5 and reported 7 adds 2; reported 3 adds 0. A key never acknowledged adds its whole
  // count.
  auto delta = [&](const AckKey& key, int64_t count) {
    if (!retry) return count;
    auto found = acknowledged.find(key);
    return std::max<int64_t>(0, count - (found == acknowledged.end() ? 0 : found->second));
  };
  // A client sends each (message, source, action) once; a hand-made post may repeat
  // one, and then its counts add up.
  std::map<AckKey, int64_t> reported;
  for (const ActionCount& a : report.actions) {
    // Counts of zero or less are dropped here, so they are neither acknowledged nor counted and
    // their message gets no install row from them.
    if (a.count > 0) reported[{"m", a.message_id, a.source, a.action}] += a.count;
  }
  for (const FeatureCount& f : report.features) {
    if (f.count > 0) reported[{"f", f.feature_id, "", ""}] += f.count;
  }
  // Ordered by message id; a message is present only if one of its actions had a positive count.
  std::map<std::string, bool> messages;  // reported message → do not display
  for (const auto& [key, count] : reported) {
    const auto& [kind, item, source, action] = key;
    if (Status s = db.Execute("INSERT INTO install_acks (install_id, kind, item, source, action,"
                              " count) VALUES (?, ?, ?, ?, ?, ?)",
                              {report.install_id, kind, item, source, action, count});
        !s.ok()) {
      return s;
    }
    const int64_t added = delta(key, count);
    if (kind == "m") {
      // Set before the zero-delta skip, so a retried message still marks the install for the day;
      // the ON CONFLICT upsert below makes that repeat harmless.
      messages[item] = messages[item] || IsDoNotDisplay(action);
      if (added == 0) continue;
      if (Status s = db.Execute(
              "INSERT INTO message_actions (day, license, source, product_version, message_id,"
              " action_source, action, count) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
              " ON CONFLICT (day, license, source, product_version, message_id, action_source,"
              " action) DO UPDATE SET count = message_actions.count + excluded.count",
              {report.day, report.license, report.source, report.product_version, item, source,
               action, added});
          !s.ok()) {
        return s;
      }
    } else {
      // Recorded before the zero-delta skip for the same reason as messages: an install that used
      // the feature still counts as a user of it that day, and DO NOTHING makes a repeat harmless.
      if (Status s = db.Execute(
              "INSERT INTO feature_installs (day, license, source, feature_id, install_id)"
              " VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
              {report.day, report.license, report.source, item, report.install_id});
          !s.ok()) {
        return s;
      }
      if (added == 0) continue;
      if (Status s = db.Execute(
              "INSERT INTO feature_usage (day, license, source, product_version, feature_id,"
              " count) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (day, license, source,"
              " product_version, feature_id) DO UPDATE SET count = feature_usage.count +"
              " excluded.count",
              {report.day, report.license, report.source, report.product_version, item, added});
          !s.ok()) {
        return s;
      }
    }
  }
  // The upsert keeps the larger flag, so once an install reported do-not-display for a message on
  // a day and version, a later post without it does not clear it.
  for (const auto& [message, do_not_display] : messages) {
    if (Status s = db.Execute(
            "INSERT INTO message_installs (day, license, source, product_version, message_id,"
            " install_id, do_not_display) VALUES (?, ?, ?, ?, ?, ?, ?)"
            " ON CONFLICT (day, license, source, message_id, product_version, install_id)"
            " DO UPDATE SET do_not_display = CASE WHEN excluded.do_not_display >"
            " message_installs.do_not_display THEN excluded.do_not_display ELSE"
            " message_installs.do_not_display END",
            {report.day, report.license, report.source, report.product_version, message,
             report.install_id, int64_t{do_not_display ? 1 : 0}});
        !s.ok()) {
      return s;
    }
  }
  return {};
}

// Custom data and file information are last-value-wins upserts rather than counts, so a retried
// post rewrites the same values and needs no delta. File rows are keyed by install and file name
// alone, so license and source are overwritten too.
Status StoreDetails(Connection& db, const TrackingReport& report) {
  for (const CustomItem& item : report.custom_data) {
    if (Status s = db.Execute(
            "INSERT INTO custom_data (license, source, message_id, install_id, name, value, day)"
            " VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (license, source, message_id, install_id,"
            " name) DO UPDATE SET value = excluded.value, day = excluded.day",
            {report.license, report.source, item.message_id, report.install_id, item.name,
             item.value, report.day});
        !s.ok()) {
      return s;
    }
  }
  for (const FileInfo& file : report.files) {
    if (Status s = db.Execute(
            "INSERT INTO file_info (install_id, license, source, file_name, version, checksum,"
            " day) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (install_id, file_name) DO UPDATE"
            " SET version = excluded.version, checksum = excluded.checksum, day = excluded.day,"
            " license = excluded.license, source = excluded.source",
            {report.install_id, report.license, report.source, file.file_name, file.version,
             file.checksum, report.day});
        !s.ok()) {
      return s;
    }
  }
  return {};
}

StatusOr<RecordOutcome> RecordOn(Connection& db, const TrackingReport& report) {
  Transaction transaction(db);
  if (Status s = transaction.Begin(); !s.ok()) return s;
  // Any non-empty id gets a row on its first post, starting at sequence 0, which marks an install
  // that has not been answered yet.
  if (Status s = db.Execute(
          "INSERT INTO installs (install_id, sequence, license, source, product_version,"
          " first_day, last_day) VALUES (?, 0, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
          {report.install_id, report.license, report.source, report.product_version, report.day,
           report.day});
      !s.ok()) {
    return s;
  }
  // The update locks the install's row until the commit (PostgreSQL), so a second
  // server with a post of the same install waits and then sees this sequence.
  StatusOr<Rows> stored = db.Query(
      "UPDATE installs SET last_day = ?, product_version = ? WHERE install_id = ?"
      " RETURNING sequence",
      {report.day, report.product_version, report.install_id});
  if (!stored.ok()) return stored.status();
  if (stored->size() != 1) return Status::Corrupt("the install " + report.install_id + " vanished");
  // The sequence this server handed out in its last answer to the install.
  const int64_t last = AsInt((*stored)[0][0]);
  // The client processed the answer before the last one: the last one was lost.
  const bool retry = last > 0 && report.sequence == last - 1;
  std::map<AckKey, int64_t> acknowledged;
  if (retry) {
    StatusOr<Rows> rows = db.Query(
        "SELECT kind, item, source, action, count FROM install_acks WHERE install_id = ?",
        {report.install_id});
    if (!rows.ok()) return rows.status();
    for (const auto& row : *rows) {
      acknowledged[{AsText(row[0]), AsText(row[1]), AsText(row[2]), AsText(row[3])}] =
          AsInt(row[4]);
    }
  }
  // After this delete StoreCounts writes back exactly this post's counts, so install_acks always
  // holds the counts of the latest answered post, also after a retry.
  if (Status s = db.Execute("DELETE FROM install_acks WHERE install_id = ?", {report.install_id});
      !s.ok()) {
    return s;
  }
  if (Status s = StoreCounts(db, report, retry, acknowledged); !s.ok()) return s;
  if (Status s = StoreDetails(db, report); !s.ok()) return s;
  RecordOutcome outcome;
  outcome.kind = retry ? RecordOutcome::Kind::kRecounted : RecordOutcome::Kind::kCounted;
  outcome.install_id = report.install_id;
  // A retry gets the same sequence back, so a further retry with last - 1 is again recognised.
  // Otherwise the sequence moves past both sides: last 5 with cookie 5 gives 6; a cookie of 9
  // gives 10; a stale cookie of 2 (not last - 1) gives 6 and its counts are stored in full.
  outcome.sequence = retry ? last : std::max(last, report.sequence) + 1;
  if (Status s = db.Execute("UPDATE installs SET sequence = ? WHERE install_id = ?",
                            {outcome.sequence, report.install_id});
      !s.ok()) {
    return s;
  }
  // The answer is built only after this commit succeeds; any earlier return leaves the Transaction
  // to roll back.
  if (Status s = transaction.Commit(); !s.ok()) return s;
  return outcome;
}

// Joins license and source as "<license>_<source>", the same form the product filter compares
// against in SQL.
std::string Product(const Value& license, const Value& source) {
  return AsText(license) + "_" + AsText(source);
}

// Builds one WHERE clause and parameter list and reuses them for all five queries, which works
// because each queried table has day, license and source columns.
StatusOr<TrackingReportTables> ReadOn(Connection& db, const ReportFilter& filter) {
  std::string where = " WHERE 1 = 1";
  std::vector<Value> parameters;
  if (!filter.first_day.empty()) {
    where += " AND day >= ?";
    parameters.emplace_back(filter.first_day);
  }
  if (!filter.last_day.empty()) {
    where += " AND day <= ?";
    parameters.emplace_back(filter.last_day);
  }
  if (!filter.product.empty()) {
    where += " AND license || '_' || source = ?";
    parameters.emplace_back(filter.product);
  }
  TrackingReportTables tables;
  using DayKey = std::tuple<std::string, std::string, std::string>;  // day, product, item
  // The std::map keys keep messages ordered by day, product and message, and the totals by source
  // then action, which is the order the report promises.
  std::map<DayKey, MessageDay> messages;
  std::map<DayKey, std::map<std::string, MessageVersionLine>> versions;
  // Sums each (source, action) across all product versions of the message on that day.
  std::map<DayKey, std::map<std::pair<std::string, std::string>, int64_t>> totals;

  StatusOr<Rows> actions = db.Query(
      "SELECT day, license, source, message_id, product_version, action_source, action, count"
      " FROM message_actions" + where,
      parameters);
  if (!actions.ok()) return actions.status();
  for (const auto& row : *actions) {
    DayKey key{AsText(row[0]), Product(row[1], row[2]), AsText(row[3])};
    // A version line can be created by either query: a version whose installs added no new counts
    // that day has installs but no actions.
    MessageVersionLine& line = versions[key][AsText(row[4])];
    line.version = AsText(row[4]);
    line.actions.push_back({AsText(row[5]), AsText(row[6]), AsInt(row[7])});
    totals[key][{AsText(row[5]), AsText(row[6])}] += AsInt(row[7]);
  }
  // Each message_installs row is one install for one version, so COUNT(*) counts installs; the
  // cast keeps the sum an integer column, since PostgreSQL sums BIGINT as NUMERIC.
  StatusOr<Rows> by_version = db.Query(
      "SELECT day, license, source, message_id, product_version, COUNT(*),"
      " CAST(SUM(do_not_display) AS BIGINT) FROM message_installs" + where +
          " GROUP BY day, license, source, message_id, product_version",
      parameters);
  if (!by_version.ok()) return by_version.status();
  for (const auto& row : *by_version) {
    DayKey key{AsText(row[0]), Product(row[1], row[2]), AsText(row[3])};
    MessageVersionLine& line = versions[key][AsText(row[4])];
    line.version = AsText(row[4]);
    line.installs = AsInt(row[5]);
    line.do_not_display = AsInt(row[6]);
  }
  // DISTINCT is needed because one install can report several product versions on a day: an
  // install on 1.0 and 1.1 counts once here and once in each version line.
  StatusOr<Rows> overall = db.Query(
      "SELECT day, license, source, message_id, COUNT(DISTINCT install_id),"
      " COUNT(DISTINCT CASE WHEN do_not_display > 0 THEN install_id END)"
      " FROM message_installs" + where + " GROUP BY day, license, source, message_id",
      parameters);
  if (!overall.ok()) return overall.status();
  for (const auto& row : *overall) {
    DayKey key{AsText(row[0]), Product(row[1], row[2]), AsText(row[3])};
    MessageDay& day = messages[key];
    day.installs = AsInt(row[4]);
    day.do_not_display = AsInt(row[5]);
  }
  // Moves each version line into its day; the versions map is not read again afterwards.
  for (auto& [key, lines] : versions) {
    MessageDay& day = messages[key];
    std::tie(day.day, day.product, day.message_id) = key;
    for (auto& [version, line] : lines) {
      std::sort(line.actions.begin(), line.actions.end(), [](const auto& a, const auto& b) {
        return std::tie(a.source, a.action) < std::tie(b.source, b.action);
      });
      day.versions.push_back(std::move(line));
    }
    for (const auto& [name, count] : totals[key]) {
      day.actions.push_back({name.first, name.second, count});
    }
  }
  // Identity fields are set again here for messages that came only from the install counts and
  // never passed through the loop above.
  for (auto& [key, day] : messages) {
    std::tie(day.day, day.product, day.message_id) = key;
    tables.messages.push_back(std::move(day));
  }

  // Uses are summed across product versions; installs come from feature_installs, which has no
  // product_version column.
  std::map<DayKey, FeatureDay> features;
  StatusOr<Rows> uses = db.Query(
      "SELECT day, license, source, feature_id, CAST(SUM(count) AS BIGINT) FROM feature_usage" +
          where + " GROUP BY day, license, source, feature_id",
      parameters);
  if (!uses.ok()) return uses.status();
  for (const auto& row : *uses) {
    features[{AsText(row[0]), Product(row[1], row[2]), AsText(row[3])}].uses = AsInt(row[4]);
  }
  StatusOr<Rows> users = db.Query(
      "SELECT day, license, source, feature_id, COUNT(*) FROM feature_installs" + where +
          " GROUP BY day, license, source, feature_id",
      parameters);
  if (!users.ok()) return users.status();
  for (const auto& row : *users) {
    features[{AsText(row[0]), Product(row[1], row[2]), AsText(row[3])}].installs = AsInt(row[4]);
  }
  for (auto& [key, feature] : features) {
    std::tie(feature.day, feature.product, feature.feature_id) = key;
    tables.features.push_back(std::move(feature));
  }
  return tables;
}

}  // namespace

// Applies one migration per transaction and rereads the version each round, returning the version
// reached. Example with one migration: version 0 runs migrations[0] and stores 1; the next round
// finds 1 equal to the size, commits and returns 1.
StatusOr<int64_t> MigrateTrackingSchema(Connection& db) {
  if (Status s = db.Execute("CREATE TABLE IF NOT EXISTS schema_version ("
                            " id BIGINT PRIMARY KEY, version BIGINT NOT NULL)");
      !s.ok()) {
    return s.WithContext("create the schema version table");
  }
  const auto& migrations = Migrations();
  for (;;) {
    Transaction transaction(db);
    if (Status s = transaction.Begin(); !s.ok()) return s;
    // Two servers starting at once: the second waits here, then finds the work done.
    if (db.engine() == "postgresql") {
      if (Status s = db.Execute("LOCK TABLE schema_version IN EXCLUSIVE MODE"); !s.ok()) return s;
    }
    // Seeds the single row, id 1, at version 0 on a fresh database; on an existing one it changes
    // nothing.
    if (Status s = db.Execute("INSERT INTO schema_version (id, version) VALUES (1, 0)"
                              " ON CONFLICT DO NOTHING");
        !s.ok()) {
      return s;
    }
    StatusOr<Rows> rows = db.Query("SELECT version FROM schema_version WHERE id = 1");
    if (!rows.ok()) return rows.status();
    const int64_t version = rows->empty() ? 0 : AsInt((*rows)[0][0]);
    // A database migrated by a tavserver with more migrations is refused rather than used with a
    // schema this code does not know.
    if (version > static_cast<int64_t>(migrations.size())) {
      return Status::InvalidArgument(
          "the tracking database has schema version " + std::to_string(version) +
          ", newer than this tavserver knows (" + std::to_string(migrations.size()) +
          "); run the newer tavserver");
    }
    if (version == static_cast<int64_t>(migrations.size())) {
      if (Status s = transaction.Commit(); !s.ok()) return s;
      return version;
    }
    for (const char* statement : migrations[static_cast<size_t>(version)]) {
      if (Status s = db.Execute(statement); !s.ok()) {
        return s.WithContext("migrate the tracking database to version " +
                             std::to_string(version + 1));
      }
    }
    if (Status s = db.Execute("UPDATE schema_version SET version = ? WHERE id = 1",
                              {version + 1});
        !s.ok()) {
      return s;
    }
    if (Status s = transaction.Commit(); !s.ok()) return s;
  }
}

// Hands its connection back to the pool on destruction, so an early return cannot leak a pool
// slot.
class SqlTrackingStore::Lease {
 public:
  Lease(SqlTrackingStore& store, std::unique_ptr<Connection> connection)
      : store_(store), connection_(std::move(connection)) {}
  ~Lease() { store_.Return(std::move(connection_)); }
  Connection& operator*() { return *connection_; }

 private:
  SqlTrackingStore& store_;
  std::unique_ptr<Connection> connection_;
};

SqlTrackingStore::SqlTrackingStore(std::string location) : location_(std::move(location)) {}
SqlTrackingStore::~SqlTrackingStore() = default;

// Opens one connection to learn the engine name and to migrate the schema; the lease returns that
// connection to the idle pool for later calls.
StatusOr<std::unique_ptr<SqlTrackingStore>> SqlTrackingStore::Open(const std::string& location) {
  std::unique_ptr<SqlTrackingStore> store(new SqlTrackingStore(location));
  StatusOr<std::unique_ptr<Connection>> connection = store->Acquire();
  if (!connection.ok()) return connection.status();
  store->engine_ = std::string((*connection)->engine());
  Lease lease(*store, std::move(*connection));
  if (StatusOr<int64_t> version = MigrateTrackingSchema(*lease); !version.ok()) {
    return version.status();
  }
  return store;
}

// Reuses an idle connection when there is one; otherwise it waits while kMaxConnections are open.
// A slot is reserved under the lock and the connection is opened outside it, so a slow open does
// not block the pool; a failed open releases the slot and wakes one waiter.
StatusOr<std::unique_ptr<Connection>> SqlTrackingStore::Acquire() {
  {
    platform::MutexLock lock(mutex_);
    while (idle_.empty() && open_ >= kMaxConnections) returned_.Wait(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Connection> connection = std::move(idle_.back());
      idle_.pop_back();
      return connection;
    }
    ++open_;
  }
  StatusOr<std::unique_ptr<Connection>> opened = platform::sql::Open(location_);
  if (!opened.ok()) {
    platform::MutexLock lock(mutex_);
    --open_;
    returned_.Signal();
  }
  return opened;
}

// A null connection gives its slot back instead of joining the idle list; either way one waiter in
// Acquire is woken.
void SqlTrackingStore::Return(std::unique_ptr<Connection> connection) {
  platform::MutexLock lock(mutex_);
  if (connection) {
    idle_.push_back(std::move(connection));
  } else {
    --open_;
  }
  returned_.Signal();
}

// A first contact touches no database: it gets a fresh id and sequence 1. When the client then
// posts with sequence 1, RecordOn finds last 0, counts the post and answers 2.
StatusOr<RecordOutcome> SqlTrackingStore::Record(const TrackingReport& report) {
  if (report.install_id.empty()) {
    RecordOutcome outcome;
    outcome.kind = RecordOutcome::Kind::kRegistered;
    outcome.install_id = NewInstallId();
    outcome.sequence = 1;
    return outcome;
  }
  StatusOr<std::unique_ptr<Connection>> connection = Acquire();
  if (!connection.ok()) return connection.status().WithContext("store the tracking report");
  Lease lease(*this, std::move(*connection));
  StatusOr<RecordOutcome> outcome = RecordOn(*lease, report);
  if (!outcome.ok()) return outcome.status().WithContext("store the tracking report");
  return outcome;
}

// Reads through a pooled connection like Record, adding context to any error from acquiring it or
// from ReadOn.
StatusOr<TrackingReportTables> SqlTrackingStore::Read(const ReportFilter& filter) {
  StatusOr<std::unique_ptr<Connection>> connection = Acquire();
  if (!connection.ok()) return connection.status().WithContext("read the tracking report");
  Lease lease(*this, std::move(*connection));
  StatusOr<TrackingReportTables> tables = ReadOn(*lease, filter);
  if (!tables.ok()) return tables.status().WithContext("read the tracking report");
  return tables;
}

}  // namespace MRTTAV::tavserver
