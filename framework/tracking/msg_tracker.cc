/*
 * Counts message events in the current user's registry below the tracker's key and turns them into
 * the message tracking request part. GetRequestPart loads the stored records into records_, and
 * Reset later works only from those records, so GetRequestPart must come before Reset for an
 * acknowledgement to remove anything. SetRegistryKey clears the records and drops data of the
 * older, unversioned layout once.
 */
#include "framework/tracking/msg_tracker.h"

#include <string>

#include "tav/registry.h"
#include "tav/platform/clock.h"
#include "framework/tracking/tracking_constants.h"
#include "tav/registry_names.h"

namespace MRTTAV {

namespace {

// A name that is exactly one key below its parent.
bool IsKeyName(const WStringEx& name) { return !name.empty() && name.Find(L'\\') < 0; }

// The custom data subkey sits beside the sources under a message key, so its name must never pass
// as a source.
bool IsSourceName(const WStringEx& name) { return IsKeyName(name) && !IsCustomDataKeyName(name); }

// A value that is missing or cannot be read counts as 0, so the first event writes 1.
void AddOne(const WStringEx& key, const WStringEx& name) {
  uint32_t number = 0;
  RegReadNumber(HKEY_CURRENT_USER, key, name, number);
  RegWriteNumber(HKEY_CURRENT_USER, key, name, number + 1);
}

// Totals only grows; Reset never lowers it, so a message keeps "having events" after an
// acknowledgement.
bool HasTotals(const WStringEx& key) {
  uint32_t totals = 0;
  return RegReadNumber(HKEY_CURRENT_USER, key, kTotalsValue, totals) && totals != 0;
}

// `name` when given, else every subkey of `parent` that `accept` lets through.
template <typename Accept>
WStringList NamedOrAll(const WStringEx& parent, const WStringEx& name, Accept accept) {
  if (!name.empty()) return WStringList{name};
  WStringList all;
  WStringList names;
  RegEnumSubkeys(HKEY_CURRENT_USER, parent, all);
  for (WStringEx& each : all) {
    if (accept(each)) names.push_back(std::move(each));
  }
  return names;
}

// Subtracts what was reported from the count stored now; a count that is gone
// stays gone rather than being written back.
void SubtractReported(const WStringEx& event_key, uint32_t reported) {
  // For example, a count of 5 with 3 reported becomes 2; with 7 reported it becomes 0.
  if (reported == 0) return;
  uint32_t current = 0;
  if (!RegReadNumber(HKEY_CURRENT_USER, event_key, kCountValue, current)) return;
  RegWriteNumber(HKEY_CURRENT_USER, event_key, kCountValue,
                 current > reported ? current - reported : 0);
}

}  // namespace

WMsgTracker::WMsgTracker() : WMsgTracker(&platform::NowSeconds) {}

WMsgTracker::WMsgTracker(Clock now) : now_(now != nullptr ? now : &platform::NowSeconds) {}

WMsgTracker::~WMsgTracker() = default;

void WMsgTracker::SetRegistryKey(const WStringEx& key) {
  WTracker::SetRegistryKey(key);
  records_.clear();
  const WStringEx tracking_key = MsgTrackingKey(key);
  uint32_t version = kMsgTrackingUnversioned;
  RegReadNumber(HKEY_CURRENT_USER, tracking_key, kMsgTrackingVersionValue, version);
  // A version above the unversioned mark means the current layout is already in place; the records
  // stay empty.
  if (version > kMsgTrackingUnversioned) return;
  // Data of the older layout was never acknowledged in a form the server still
  // takes; it is dropped once, the same way an acknowledgement drops it.
  if (LoadMsgTrackingRecords(key, records_)) Reset();
  RegWriteNumber(HKEY_CURRENT_USER, tracking_key, kMsgTrackingVersionValue,
                 kMsgTrackingLayoutVersion);
}

// The records are kept for Reset, so events recorded after this call survive Reset as the
// difference between the stored count and the reported one.
void WMsgTracker::GetRequestPart(WStringEx& out) {
  LoadMsgTrackingRecords(GetRegistryKey(), records_);
  out = BuildMsgTrackingPart(records_);
}

void WMsgTracker::Reset() {
  const WStringEx& key = GetRegistryKey();
  for (const auto& [id, info] : records_) {
    // These are removed per reported message; events recorded later start a new first timestamp.
    RegDeleteValueExisting(HKEY_CURRENT_USER, MessageTrackingKey(key, id), kFirstTimestampValue);
    RegDeleteKeyTree(HKEY_CURRENT_USER, CustomDataKey(key, id));
    for (const CMsgTrackingSource& source : info.sources) {
      for (const auto& [type, reported] : source.counts) {
        SubtractReported(EventKey(key, id, source.name, type), reported);
      }
    }
  }
  records_.clear();
}

void WMsgTracker::RecordEvent(const WStringEx& message_id, const WStringEx& source,
                              const WStringEx& type) {
  // A backslash in any name would reach a deeper key, so such events are dropped without a trace.
  if (!IsKeyName(message_id) || !IsSourceName(source) || !IsKeyName(type)) return;
  const WStringEx& key = GetRegistryKey();
  const WStringEx message_key = MessageTrackingKey(key, message_id);
  if (RegReadString(HKEY_CURRENT_USER, message_key, kFirstTimestampValue).empty()) {
    RegWriteString(HKEY_CURRENT_USER, message_key, kFirstTimestampValue,
                   WStringEx(std::to_wstring(now_())));
  }
  const WStringEx event_key = EventKey(key, message_id, source, type);
  // Count is what remains to be reported, while the two Totals values keep every event ever
  // recorded.
  AddOne(event_key, kCountValue);
  AddOne(event_key, kTotalsValue);
  AddOne(message_key, kTotalsValue);
}

bool WMsgTracker::HasEvents(const WStringEx& message_id, const WStringEx& source,
                            const WStringEx& type) const {
  if (!IsKeyName(message_id)) return false;
  // An empty source or type means any subkey; a given one must still be a single key name.
  if (!source.empty() && !IsSourceName(source)) return false;
  if (!type.empty() && !IsKeyName(type)) return false;
  const WStringEx& key = GetRegistryKey();
  const WStringList sources = NamedOrAll(MessageTrackingKey(key, message_id), source, IsSourceName);
  for (const WStringEx& each : sources) {
    const WStringEx source_key = SourceKey(key, message_id, each);
    for (const WStringEx& each_type : NamedOrAll(source_key, type, IsKeyName)) {
      // Any one type with nonzero totals answers true, so the search stops there.
      if (HasTotals(source_key + L"\\" + each_type)) return true;
    }
  }
  return false;
}

void WMsgTracker::SetCustomData(const WStringEx& message_id, const WStringEx& name,
                                const WStringEx& value) {
  if (!IsKeyName(message_id)) return;
  RegWriteString(HKEY_CURRENT_USER, CustomDataKey(GetRegistryKey(), message_id), name, value);
}

void WMsgTracker::SetDoNotDisplay(const WStringEx& message_id) {
  RegWriteString(HKEY_CURRENT_USER, DoNotDisplayKey(GetRegistryKey(), message_id),
                 kDoNotDisplayValue, kDoNotDisplaySet);
}

bool WMsgTracker::IsDoNotDisplay(const WStringEx& message_id) const {
  return IsDoNotDisplayMarked(GetRegistryKey(), message_id);
}

// True only when the value equals the set marker exactly; a missing key reads as an empty string
// and gives false.
bool IsDoNotDisplayMarked(const WStringEx& tracker_key, const WStringEx& message_id) {
  return RegReadString(HKEY_CURRENT_USER, DoNotDisplayKey(tracker_key, message_id),
                       kDoNotDisplayValue) == kDoNotDisplaySet;
}

}  // namespace MRTTAV
