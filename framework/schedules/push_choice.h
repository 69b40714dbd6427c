// Which push message is shown now: the first candidate (in priority order, as the
// cache queries give them) whose trigger matches and whose display schedule is due.
//
// Each message has its own schedule under "<product key>\msg\<id>" (HKEY_CURRENT_USER),
// installed on its first evaluation from the message's attributes: every
// "pushdisplayscheduleinterval" days at startup when "pushdisplayscheduletype" is
// "days" (ignoring case), else every that many launches at startup.
//
// The walk stops at the first due candidate: the schedules of later candidates are
// neither evaluated nor committed on that call. The choice comes with a record of
// every candidate looked at and what its schedule decided, so that a tool can
// explain it (asked with `commit` false, nothing is written).
//
// A message id that cannot name one registry key of its own (empty, holding a
// backslash, or longer than a key name may be) gives no schedule at all: it would
// land in another message's key, or in "<product key>\msg" where the background
// retrieval keeps its daily schedule. Such a message is logged and never due.
//
// A walk reads the schedules of every message under "<product key>\msg" in one pass
// over the registry (PushSchedules), so that a launch with many candidates, none of
// them due, asks the registry once instead of once per value.
//
// Nothing throws (std::bad_alloc aside); registry failures count as missing values.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "framework/schedules/schedule_data_iter.h"
#include "framework/cache/message_list.h"
#include "framework/cache/xml_helpers.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// Push display types, as the cache queries number them.
enum PushDisplayType : int {
  kPushDisplayNone = 0,
  kPushDisplayBubble = 1,
  kPushDisplayPopup = 2,
  kPushDisplayCustom = 3,
};

// Which push messages a caller asks about.
enum PushWhich : int {
  kPushPopupOrBubble = 0,
  kPushBubbleOnly = 1,
  kPushPopupOnly = 2,
};

// Where the push schedules of a product live, and the clock they read (null: the
// wall clock).
struct PushScheduleContext {
  WStringEx product_key;
  ScheduleClock clock = nullptr;
  // Writes nothing at all, not even a first schedule (WTAVScheduleDataIter::
  // SetLookOnly): for an inspector that must leave the registry as it found it.
  bool look_only = false;
};

// "<product key>\msg\<id>"; empty when the id cannot name a key of its own.
WStringEx PushScheduleKey(const WStringEx& product_key, const WStringEx& message_id);

// The default schedule of a message, from its attributes.
ScheduleBlob PushDefaultSchedule(XmlNode message);

// The stored push schedules of a product, read in one pass over "<product key>\msg"
// in both hives. When that read fails, the schedules ask the registry themselves.
class PushSchedules {
 public:
  explicit PushSchedules(const WStringEx& product_key);
  // The stored values of a message's schedule, kept in step with what its schedule
  // writes; null when the registry could not be read in one pass.
  StoredScheduleValues* Of(const WStringEx& message_id);

  const WStringEx& product_key() const { return product_key_; }
  // Whether the keys below "<product key>\msg" were read; `stored` then holds the
  // values of each (HKEY_CURRENT_USER ones: what else the product keeps there, the
  // do-not-display marks, comes along), by the key's name folded as the registry
  // folds it.
  bool read() const { return read_; }
  const std::unordered_map<std::wstring, StoredScheduleValues>& stored() const { return by_id_; }

 private:
  WStringEx product_key_;
  bool read_ = false;
  // By the message id folded as the registry folds key names.
  std::unordered_map<std::wstring, StoredScheduleValues> by_id_;
};

// The push schedule of one message: due now at startup? With `commit`, records
// that it was asked (counters, times, consumed records). `schedules`, when given,
// holds the product's schedules read ahead.
bool IsPushMessageScheduled(XmlNode message, const PushScheduleContext& context, bool commit,
                            ScheduleDecision* decision = nullptr,
                            PushSchedules* schedules = nullptr);

struct PushCandidateVerdict {
  WStringEx id;
  // The popup's trigger matches the phase (always true for bubbles).
  bool trigger_matches = true;
  // Its schedule was asked; `schedule` holds the answer.
  bool asked = false;
  ScheduleDecision schedule;
};

struct PushChoice {
  XmlNode chosen;  // null when no candidate is due; valid while `candidates` lives
  // The list the candidates came from, kept by whoever chose from copies that the
  // list owns (the cache queries' filtered candidates).
  MessageList candidates;
  // The candidates looked at, in order, up to and including the chosen one.
  std::vector<PushCandidateVerdict> walked;
};

// Popups: a candidate is eligible when the phase is 0 and its trigger is "launch",
// or the phase is 1 and its trigger is "exit". `schedules`: the product's schedules
// read ahead by the caller (for context.product_key), else read here.
PushChoice SelectPushPopup(const XmlNodeList& candidates, int phase, bool commit,
                           const PushScheduleContext& context,
                           PushSchedules* schedules = nullptr);
// Bubbles have no trigger: the first due candidate.
PushChoice SelectPushBubble(const XmlNodeList& candidates, bool commit,
                            const PushScheduleContext& context,
                            PushSchedules* schedules = nullptr);

}  // namespace MRTTAV
