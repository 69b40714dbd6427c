// WMsgTracker: counts what happens to each message shown (how often, from which
// source, of which type), keeps per-message custom data and the do-not-display
// flag, and reports the counts in the "message_tracking" request part.
//
// All state lives in HKEY_CURRENT_USER below the tracker key K (registry layout in
// tav/registry_names.h). The tracker holds only the records loaded for its last
// request part, so that Reset() forgets exactly what that part reported: it
// subtracts the reported counts instead of clearing them, and events recorded
// between building the part and the server's acknowledgement survive.
//
// Message ids, sources and types are single registry key names: an empty one, or
// one holding a backslash, cannot be stored without landing in another message's
// or source's key, so RecordEvent and SetCustomData store nothing for it and
// HasEvents answers false. "CustomData" (in any case) is never a source.
//
// Registry failures are not reported: a write that fails is lost, and a missing
// key or value reads as empty or 0. No lock is taken; the registry serialises the
// individual reads and writes.
#pragma once

#include <cstdint>

#include "framework/tracking/msg_tracking_records.h"
#include "framework/tracking/tracker.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class WMsgTracker : public WTracker {
 public:
  // The wall clock, in seconds since 1970-01-01 UTC.
  using Clock = int64_t (*)();

  // A tracker that stamps events with platform::NowSeconds().
  WMsgTracker();
  // A tracker that stamps events with `now` (tests fix the time with it).
  explicit WMsgTracker(Clock now);

  // Stores the key and forgets records loaded under a previous key. When the
  // layout "Version" under K\msgtracking is missing or at most 1, what is stored
  // is reset as if the server had acknowledged it (counts drop to 0, time stamps
  // and custom data go, totals stay) and "Version" = 2 is written.
  void SetRegistryKey(const WStringEx& key) override;
  // The "message_tracking" part for everything stored now; without a K\msgtracking
  // key, the template with nothing between the messagetracking tags. The loaded
  // records stay for Reset().
  void GetRequestPart(WStringEx& out) override;
  // For every message of the last part: deletes "firsttimestamp" and the
  // CustomData key (items added since the part was built go too), and writes each
  // "Count" as read now minus what was reported (never below 0). "Totals" and the
  // do-not-display flags stay. Then forgets the records; a second Reset does nothing.
  void Reset() override;

  // One event: writes "firsttimestamp" (now) when the message has none, adds 1 to
  // "Count" and "Totals" of K\msgtracking\id\source\type and to "Totals" of the
  // message.
  virtual void RecordEvent(const WStringEx& message_id, const WStringEx& source,
                           const WStringEx& type);
  // Whether an event was ever recorded ("Totals" non-zero) for the message with
  // that source and type. An empty source stands for any source, an empty type for
  // any type: (id, "", "View") asks for a "View" from any source, (id, "Center", "")
  // for any event from "Center", (id, "", "") for any event of the message.
  virtual bool HasEvents(const WStringEx& message_id, const WStringEx& source,
                         const WStringEx& type) const;
  // Writes the custom data item `name` = `value` (REG_SZ) for the message; it is
  // reported with the next part and deleted when the server acknowledges it.
  virtual void SetCustomData(const WStringEx& message_id, const WStringEx& name,
                             const WStringEx& value);
  // Marks the message not to be displayed again: "DNDFlag" = "1" under K\msg\id.
  virtual void SetDoNotDisplay(const WStringEx& message_id);
  // Whether "DNDFlag" under K\msg\id reads "1".
  bool IsDoNotDisplay(const WStringEx& message_id) const;

 protected:
  ~WMsgTracker() override;

 private:
  Clock now_;
  MsgTrackingRecords records_;  // loaded for the last request part, until Reset()
};

// Whether "DNDFlag" under K\msg\id reads "1", for K = `tracker_key`. It only
// reads: binding a tracker to the key would upgrade an older tracking layout,
// which is the retrieval's to do, not a reader's.
bool IsDoNotDisplayMarked(const WStringEx& tracker_key, const WStringEx& message_id);

}  // namespace MRTTAV
