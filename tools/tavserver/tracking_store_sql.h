// The tracking store on SQL: SQLite (a file, nothing to set up) or PostgreSQL
// (several servers share one store), through the database library.
//
// Schema. Versioned migrations, each a list of statements both engines run, applied
// in order inside one transaction each; the table schema_version holds the number
// of the last one applied. Opening a store applies what is missing; a store newer
// than this program is refused, so an old server never writes a schema it does not
// know.
//
// Connections. A pool of up to kMaxConnections, opened as needed and reused; each
// operation takes one for its duration. SQLite serialises the writers (BEGIN
// IMMEDIATE), PostgreSQL locks the install's row for the transaction, so two
// servers that get the same install's posts count them one after the other.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "database/sql.h"
#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"
#include "tools/tavserver/tracking_store.h"

namespace MRTTAV::tavserver {

// The schema version this program writes.
inline constexpr int64_t kTrackingSchemaVersion = 1;

class SqlTrackingStore final : public TrackingStore {
 public:
  static constexpr size_t kMaxConnections = 8;

  // Opens the database `location` names (a SQLite file path, or a
  // "postgresql://" URI) and brings its schema up to date.
  static platform::StatusOr<std::unique_ptr<SqlTrackingStore>> Open(const std::string& location);
  ~SqlTrackingStore() override;

  std::string_view engine() const override { return engine_; }
  platform::StatusOr<RecordOutcome> Record(const TrackingReport& report) override;
  platform::StatusOr<TrackingReportTables> Read(const ReportFilter& filter) override;

 private:
  class Lease;
  explicit SqlTrackingStore(std::string location);
  // A connection of the pool, or a new one; waits while kMaxConnections are out.
  platform::StatusOr<std::unique_ptr<platform::sql::Connection>> Acquire() EXCLUDES(mutex_);
  void Return(std::unique_ptr<platform::sql::Connection> connection) EXCLUDES(mutex_);

  const std::string location_;
  std::string engine_;
  platform::Mutex mutex_;
  platform::CondVar returned_;  // signalled when a connection comes back
  std::vector<std::unique_ptr<platform::sql::Connection>> idle_ GUARDED_BY(mutex_);
  size_t open_ GUARDED_BY(mutex_) = 0;
};

// Applies the migrations `connection`'s database lacks; the schema version after.
platform::StatusOr<int64_t> MigrateTrackingSchema(platform::sql::Connection& connection);

}  // namespace MRTTAV::tavserver
