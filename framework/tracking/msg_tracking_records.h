// The message tracking records: what is stored per message below K\msgtracking,
// how it is loaded from the registry, and the "message_tracking" request part that
// reports it.
//
// The part is built by pure functions of the loaded records, so its exact text
// can be checked without a registry. Every value taken from the registry (ids,
// time stamps, item names and values, sources, types) is XML-escaped where it
// enters the part, and a message id inside the activity list's CDATA section
// cannot end that section: a stored value never changes the document's shape.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "tav/wstring_ex.h"

namespace MRTTAV {

// One source of events of one message: type -> "Count", types in ordinal order.
struct CMsgTrackingSource {
  WStringEx name;
  std::map<WStringEx, uint32_t> counts;
};

// What is stored for one message.
struct CMsgTrackingInfo {
  WStringEx first_timestamp;                     // "firsttimestamp"; empty when missing
  std::map<WStringEx, WStringEx> custom_data;    // name -> value, ordinal order of names
  std::vector<CMsgTrackingSource> sources;       // registry enumeration order
};

// Message id -> record, ordered by ordinal (case-sensitive) comparison of the ids.
using MsgTrackingRecords = std::map<WStringEx, CMsgTrackingInfo>;

// Registry key paths below a tracker key K (HKEY_CURRENT_USER).
WStringEx MsgTrackingKey(const WStringEx& tracker_key);
WStringEx MessageTrackingKey(const WStringEx& tracker_key, const WStringEx& message_id);
WStringEx CustomDataKey(const WStringEx& tracker_key, const WStringEx& message_id);
WStringEx SourceKey(const WStringEx& tracker_key, const WStringEx& message_id,
                    const WStringEx& source);
WStringEx EventKey(const WStringEx& tracker_key, const WStringEx& message_id,
                   const WStringEx& source, const WStringEx& type);
WStringEx DoNotDisplayKey(const WStringEx& tracker_key, const WStringEx& message_id);

// Whether `name` is the reserved custom data sub-key (the registry ignores case).
bool IsCustomDataKeyName(const WStringEx& name);

// Loads every message below K\msgtracking into `out` (which is cleared first):
// its first time stamp, its custom data items (the enumeration of a CustomData key
// stops at the first item whose name or value is longer than 259 UTF-16 units;
// items that are not text are skipped) and, for every source other than
// "CustomData", the types whose "Count" can be read. False, with `out` empty,
// when K\msgtracking does not exist.
bool LoadMsgTrackingRecords(const WStringEx& tracker_key, MsgTrackingRecords& out);

// The whole "message_tracking" request part for `records`: the tracking data list
// followed by the tracking activity list, either omitted when it would be empty.
// No records give the template with nothing between the messagetracking tags.
WStringEx BuildMsgTrackingPart(const MsgTrackingRecords& records);

// "<trackingdatalist>...</trackingdatalist>" listing, in id order, every message
// with custom data items or a first time stamp; empty when there is none.
WStringEx BuildTrackingDataList(const MsgTrackingRecords& records);

// "<trackingactivitylist>...</trackingactivitylist>": one element per (source,
// type) pair, pairs in the order first met walking messages in id order, their
// sources in list order and their types in map order (exact comparison of the
// names); inside each, "id-count;" for every message with a positive count for
// that pair, in id order. A pair without a positive count is left out; empty when
// no pair remains.
WStringEx BuildTrackingActivityList(const MsgTrackingRecords& records);

}  // namespace MRTTAV
