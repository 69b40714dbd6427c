// The message inspector: why each cached message of a product shows or not, which
// push message would be shown now, a condition's value, and the product's
// download jobs, for a tool that explains them (tavmsg).
//
// Every answer comes from the framework's own decisions, asked so that they say
// what they read (the message filter's validity and visibility rules, the
// do-not-display mark, the context filter, the push schedules and the push
// choice, the download jobs' install decision). Nothing here writes the
// registry: schedules are asked without committing and without installing a
// first schedule. ProcessPendingDownloadJobs (tav/messaging_system.h) is the one
// call that acts.
//
// The messaging system must have a product context (CreateCore) with the
// product's identity set (ITAVCore::SetOverrideData). Nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tav/messaging_system.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// One atom of a condition as it was evaluated.
struct InspectedAtom {
  WStringEx atom;
  // "registry", "ProductManifest", "systeminfo", "userinfo", "fileinfomanifest"
  WStringEx document;
  bool value = false;
  // What it read: the registry keys and values it was matched against, or the
  // first node it selected; empty when it selected nothing.
  WStringEx read;
};

// One rule of a decision, in the order the decision takes them.
struct InspectedRule {
  // "validity", "valid-to", "visibility", "valid-from", "do-not-display",
  // "contexts"
  WStringEx rule;
  bool passed = false;
  WStringEx detail;  // the expression, the time against now, the mark's value
  std::vector<InspectedAtom> atoms;
};

// One record of a display schedule.
struct InspectedScheduleRecord {
  uint16_t event = 0;
  uint16_t kind = 0;
  int16_t interval = 0;
  int32_t limit = 0;
  uint16_t limit_unit = 0;
};

// A push message's display schedule, asked at startup without committing.
struct InspectedSchedule {
  bool asked = false;  // false for a message that has no push display type
  bool due = false;
  WStringEx reason;  // what decided, in words
  WStringEx key;     // the registry key it lives under; empty: the id names none
  std::vector<InspectedScheduleRecord> records;
  // The record that decided, as an index into `records`; absent when none did.
  std::optional<size_t> deciding_record;
  int64_t launch_count = 0;
  std::optional<int64_t> last_launch_time;
  std::optional<int64_t> start_date;
  // When it will next be due, for a record that says so: at the next launch
  // that is a multiple (`next_launch`, the launch count it needs), or from a time
  // on (`next_time`, seconds since 1970). Neither when nothing will make it due.
  std::optional<int64_t> next_launch;
  std::optional<int64_t> next_time;
};

struct InspectedMessage {
  WStringEx id;
  WStringEx type;
  int64_t priority = 0;
  // "pushdisplaytype": 0 "None" (or absent, or another text), 1 "Bubble", 2 "Popup",
  // 3 "Custom"
  int push_display_type = 0;
  WStringEx trigger;          // "pushpopuptrigger"
  bool valid = false;
  bool visible = false;
  bool do_not_display = false;
  WStringList contexts;          // the message's context ids
  bool matches_contexts = false;  // against the contexts asked for
  // Validity rules, then visibility rules, then the mark and the contexts: each
  // decision lists its rules up to its first failing one.
  std::vector<InspectedRule> rules;
  InspectedSchedule schedule;
};

// Where the inspected messages come from.
struct InspectedCache {
  WStringEx folder;  // the Messages folder read; empty when there is none
  bool loaded = false;
  int64_t now = 0;   // the moment every time was compared with
  // The signed answer the current cache came from: its key id and signing time
  // (seconds since 1970). Empty and 0 when it came from an unsigned answer, and
  // for the preloaded cache.
  WStringEx signed_by;
  int64_t signed_at = 0;
};

// Loads the Messages.xml of the current cache (`preloaded`: of the preloaded
// cache) and refreshes the condition documents, without counting a launch or
// starting a retrieval. False when there is no product context or no document.
bool OpenInspectedCache(IMessagingSystem& system, bool preloaded, InspectedCache& cache);

// Every message of the loaded document of `type` ("" for all), in document
// order, with the contexts asked for (`contexts` as GetMessageIds takes them).
std::vector<InspectedMessage> InspectMessages(IMessagingSystem& system, const WStringEx& type,
                                              const WStringEx& contexts);
// The message of that id; nothing when the document has none.
std::optional<InspectedMessage> InspectMessage(IMessagingSystem& system, const WStringEx& id,
                                               const WStringEx& contexts);

// One candidate of the push choice, in the order the choice looked at them.
struct InspectedPushCandidate {
  WStringEx id;
  int display_type = 0;
  bool trigger_matches = true;
  bool asked = false;  // its schedule was asked
  InspectedSchedule schedule;
};
// A message of the display type that filtering left out, and why: "not valid",
// "not visible", "do not display".
struct InspectedPushExclusion {
  WStringEx id;
  int display_type = 0;
  WStringEx why;
};
struct InspectedPush {
  int phase = 0;              // 0 launch, 1 exit, 2 other
  bool popups_held_back = false;
  bool asked_popups = false;
  bool asked_bubbles = false;
  WStringEx popup;   // the popup that would be shown; empty when none
  WStringEx bubble;  // the bubble that would be shown; empty when none
  std::vector<InspectedPushCandidate> walked;
  std::vector<InspectedPushExclusion> excluded;
};
// What InvokePushMessage would show now for `phase` and `which` (0 popup or
// bubble, 1 bubble only, 2 popup only), looked at without writing anything.
InspectedPush InspectPushChoice(IMessagingSystem& system, int phase, int which);

// A condition expression against the live product.
struct InspectedCondition {
  bool value = false;
  std::vector<InspectedAtom> atoms;
};
InspectedCondition InspectCondition(IMessagingSystem& system, const WStringEx& expression);

// One pending download job of the product.
struct InspectedJob {
  WStringEx id;
  int state = -1;
  bool unreadable_state = false;
  int days_left = -1;          // until its schedule date; -1 without one
  bool schedule_due = true;
  bool canceled = false;
  WStringEx parameter_file;
  bool parameter_file_read = false;
  WStringEx parameter_file_problem;  // why it could not be read
  WStringEx title;
  // The triggers ("app_launch", "app_exit", "logon") at which it would install
  // now, as the install decision answers for each, and that decision's words for
  // each of the three in that order (empty when the parameter file was not read).
  WStringList install_triggers;
  WStringList install_decisions;
};
std::vector<InspectedJob> InspectDownloadJobs(IMessagingSystem& system);

}  // namespace MRTTAV
