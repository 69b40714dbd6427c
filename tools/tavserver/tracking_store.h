// Where tavserver keeps what clients report: message tracking (events by message,
// source and action, custom data), feature usage and file information, and the
// report a product team reads from them.
//
// Exactly once. A client forgets what it reported once the answer says "ok", so a
// report is stored in one transaction before the answer is built, and a report
// that cannot be stored is answered with another status so that the client
// reports it again. The other way round, an answer lost after the commit makes
// the client post the same counts again (plus whatever happened since). Each
// install carries two server cookies: its id and the sequence number of the last
// answer it processed. The store keeps, per install, the sequence it handed out
// last and the counts that answer acknowledged; a post that comes back with the
// sequence before that one is a retry, and only what it reports beyond the
// acknowledged counts is new. Counts only grow on the client until an answer is
// processed, so the difference is exactly what happened since.
//
// A post without an install id is a first contact: it gets an id and is not
// counted (its tracking parts are answered "retry"), because a first contact
// whose answer is lost cannot be told from a new install.
//
// The store is the interface; SqlTrackingStore (tracking_store_sql.h) implements
// it on SQLite and on PostgreSQL, and the contract tests run on both.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tav/platform/status.h"

namespace MRTTAV::tavserver {

// How often a message's page reported an action from a source since the last
// acknowledged report.
struct ActionCount {
  std::string message_id;
  std::string source;  // "Center", a page name, ...
  std::string action;  // "View", "Click", ...
  int64_t count = 0;
};

struct CustomItem {
  std::string message_id;
  std::string name;
  std::string value;
};

struct FeatureCount {
  std::string feature_id;
  int64_t count = 0;
};

struct FileInfo {
  std::string file_name;
  std::string version;
  std::string checksum;
};

// The tracking parts of one post, read (tracking_parts.h), with who sent it.
struct TrackingReport {
  std::string license;
  std::string source;
  std::string product_version;  // the licenseinfo's version
  std::string install_id;       // the install cookie; empty on first contact
  int64_t sequence = 0;         // the sequence cookie; 0 when absent or unreadable
  std::string day;              // "YYYY-MM-DD" (UTC) the post arrived
  bool message_tracking = false;
  bool feature_usage = false;
  bool file_tracking = false;
  std::vector<ActionCount> actions;
  std::vector<CustomItem> custom_data;
  std::vector<FeatureCount> features;
  std::vector<FileInfo> files;
};

// The action that says a user asked not to see a message again (compared without
// regard to case): the report's "do not display" share counts the installs that
// reported it for the message.
inline constexpr char kDoNotDisplayAction[] = "DoNotDisplay";

struct RecordOutcome {
  enum class Kind {
    kCounted,     // stored; answer "ok"
    kRecounted,   // a retry of the last acknowledged post: only what was new is stored
    kRegistered,  // first contact: nothing stored; answer "retry" with the new id
  };
  Kind kind = Kind::kCounted;
  std::string install_id;  // the cookie to send
  int64_t sequence = 0;    // the sequence cookie to send
};

// What the report covers: days from `first_day` to `last_day` inclusive
// ("YYYY-MM-DD"; empty: no bound), a product "<license>_<source>" (empty: all).
struct ReportFilter {
  std::string first_day;
  std::string last_day;
  std::string product;
};

struct ActionTotal {
  std::string source;
  std::string action;
  int64_t count = 0;
};

struct MessageVersionLine {
  std::string version;
  int64_t installs = 0;
  int64_t do_not_display = 0;  // installs that reported the do-not-display action
  std::vector<ActionTotal> actions;
};

// One message on one day.
struct MessageDay {
  std::string day;
  std::string product;  // "<license>_<source>"
  std::string message_id;
  int64_t installs = 0;
  int64_t do_not_display = 0;
  std::vector<ActionTotal> actions;  // by source, then action
  std::vector<MessageVersionLine> versions;
};

struct FeatureDay {
  std::string day;
  std::string product;
  std::string feature_id;
  int64_t uses = 0;
  int64_t installs = 0;
};

struct TrackingReportTables {
  std::vector<MessageDay> messages;  // by day, product, message
  std::vector<FeatureDay> features;  // by day, product, feature
};

// "YYYY-MM-DD" of `time` in UTC: the day a report is counted on.
std::string UtcDay(std::chrono::system_clock::time_point time);

class TrackingStore {
 public:
  virtual ~TrackingStore() = default;

  // "sqlite" or "postgresql".
  virtual std::string_view engine() const = 0;
  // Stores `report` in one transaction, or nothing at all. An error means nothing
  // was stored: the parts must not be acknowledged.
  virtual platform::StatusOr<RecordOutcome> Record(const TrackingReport& report) = 0;
  virtual platform::StatusOr<TrackingReportTables> Read(const ReportFilter& filter) = 0;
};

}  // namespace MRTTAV::tavserver
