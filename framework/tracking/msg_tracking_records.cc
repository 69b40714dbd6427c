/*
 * Loads the message tracking records from the registry below K\msgtracking and renders them as the
 * "message_tracking" request part. LoadMsgTrackingRecords walks the message keys, and for each one
 * LoadMessage reads its first time stamp, its CustomData items and each source's per-type "Count".
 * The Build functions then work only on those loaded records, so the part's text depends on
 * nothing but them. The key path helpers build every path from the tracker key K.
 */
#include "framework/tracking/msg_tracking_records.h"

#include <algorithm>
#include <optional>

#include "tav/registry.h"
#include "framework/base/xml_escape.h"
#include "framework/names/request_templates.h"
#include "framework/tracking/tracking_constants.h"
#include "tav/registry_names.h"

namespace MRTTAV {

namespace {

// The events of one (source, type) pair across messages, for the activity list.
struct ActivityGroup {
  WStringEx source;
  WStringEx type;
  // A std::map, so the ids come out in ordinal order inside each activity element, whatever order
  // the messages were walked in.
  std::map<WStringEx, uint64_t> counts;  // message id -> count, id order
};

// The custom data item as a reader with buffers of 260 characters sees it; nothing
// when it does not fit, which ends the enumeration of the key.
std::optional<WStringEx> FittingItemValue(const RegValueEntry& item) {
  // data.size() is in bytes: (259 + 1) * 2 = 520 allows a 259-unit value plus its terminator, as a
  // 260-character reader buffer would.
  if (Utf16Length(item.name) > kMsgTrackingMaxNameLength ||
      item.data.size() > (kMsgTrackingMaxValueLength + 1) * 2) {
    return std::nullopt;
  }
  WStringEx text = item.Text();
  // The byte bound alone still admits 260 UTF-16 units, so the decoded text is measured against
  // 259 as well.
  if (Utf16Length(text) > kMsgTrackingMaxValueLength) return std::nullopt;
  return text;
}

void LoadCustomData(const WStringEx& key, std::map<WStringEx, WStringEx>& out) {
  std::vector<RegValueEntry> items;
  if (!RegEnumValues(HKEY_CURRENT_USER, key, items).ok()) return;
  for (const RegValueEntry& item : items) {
    std::optional<WStringEx> value = FittingItemValue(item);
    // break, not continue: the first oversized item ends the key's enumeration, and every item
    // after it is dropped. The size test comes before the type test, so an oversized item that is
    // not text ends it too.
    if (!value) break;
    if (item.type != REG_SZ && item.type != REG_EXPAND_SZ) continue;
    out[item.name] = *value;
  }
}

CMsgTrackingSource LoadSource(const WStringEx& source_key, const WStringEx& name) {
  CMsgTrackingSource source;
  source.name = name;
  WStringList types;
  // A source whose types cannot be enumerated is still listed, with no counts.
  RegEnumSubkeys(HKEY_CURRENT_USER, source_key, types);
  for (const WStringEx& type : types) {
    uint32_t count = 0;
    // A type whose "Count" cannot be read is left out rather than counted as 0.
    if (RegReadNumber(HKEY_CURRENT_USER, source_key + L"\\" + type, kCountValue, count)) {
      source.counts[type] = count;
    }
  }
  return source;
}

CMsgTrackingInfo LoadMessage(const WStringEx& tracker_key, const WStringEx& message_id) {
  CMsgTrackingInfo info;
  WStringEx key = MessageTrackingKey(tracker_key, message_id);
  // A missing value gives an empty time stamp, which BuildTrackingDataList treats as no time
  // stamp.
  info.first_timestamp = RegReadString(HKEY_CURRENT_USER, key, kFirstTimestampValue);
  LoadCustomData(CustomDataKey(tracker_key, message_id), info.custom_data);
  WStringList sources;
  RegEnumSubkeys(HKEY_CURRENT_USER, key, sources);
  for (const WStringEx& source : sources) {
    // The CustomData key sits among the source keys, so it is skipped here, ignoring case as the
    // registry does.
    if (IsCustomDataKeyName(source)) continue;
    info.sources.push_back(LoadSource(SourceKey(tracker_key, message_id, source), source));
  }
  return info;
}

std::vector<ActivityGroup> GroupBySourceAndType(const MsgTrackingRecords& records) {
  std::vector<ActivityGroup> groups;
  for (const auto& [id, info] : records) {
    for (const CMsgTrackingSource& source : info.sources) {
      // A named pair, not a structured binding: the lambda below captures the type,
      // and Clang before 16 cannot capture a structured binding.
      for (const auto& type_count : source.counts) {
        const WStringEx& type = type_count.first;
        // A linear search keeps the groups in the order each pair is first met, which fixes the
        // order of the activity elements.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const ActivityGroup& g) {
          return g.source == source.name && g.type == type;
        });
        if (group == groups.end()) {
          groups.push_back(ActivityGroup{source.name, type, {}});
          group = groups.end() - 1;
        }
        // += sums counts should one message contribute to a pair more than once.
        group->counts[id] += type_count.second;
      }
    }
  }
  return groups;
}

}  // namespace

// kMsgTrackingSubkey begins with its own backslash, and kMsgSubkey (used below) carries both
// separators, so neither needs one added.
WStringEx MsgTrackingKey(const WStringEx& tracker_key) { return tracker_key + kMsgTrackingSubkey; }

WStringEx MessageTrackingKey(const WStringEx& tracker_key, const WStringEx& message_id) {
  return MsgTrackingKey(tracker_key) + L"\\" + message_id;
}

WStringEx CustomDataKey(const WStringEx& tracker_key, const WStringEx& message_id) {
  return MessageTrackingKey(tracker_key, message_id) + L"\\" + kCustomDataSubkey;
}

WStringEx SourceKey(const WStringEx& tracker_key, const WStringEx& message_id,
                    const WStringEx& source) {
  return MessageTrackingKey(tracker_key, message_id) + L"\\" + source;
}

WStringEx EventKey(const WStringEx& tracker_key, const WStringEx& message_id,
                   const WStringEx& source, const WStringEx& type) {
  return SourceKey(tracker_key, message_id, source) + L"\\" + type;
}

WStringEx DoNotDisplayKey(const WStringEx& tracker_key, const WStringEx& message_id) {
  return tracker_key + kMsgSubkey + message_id;
}

bool IsCustomDataKeyName(const WStringEx& name) { return name.EqualsNoCase(kCustomDataSubkey); }

bool LoadMsgTrackingRecords(const WStringEx& tracker_key, MsgTrackingRecords& out) {
  out.clear();
  WStringList message_ids;
  // `out` was cleared above, so a missing K\msgtracking leaves it empty.
  if (!RegEnumSubkeys(HKEY_CURRENT_USER, MsgTrackingKey(tracker_key), message_ids).ok()) {
    return false;
  }
  for (const WStringEx& id : message_ids) out[id] = LoadMessage(tracker_key, id);
  return true;
}

WStringEx BuildTrackingDataList(const MsgTrackingRecords& records) {
  WStringEx messages;
  for (const auto& [id, info] : records) {
    // A message with only counts is left out here; its counts appear only in the activity list.
    if (info.custom_data.empty() && info.first_timestamp.empty()) continue;
    WStringEx items;
    for (const auto& [name, value] : info.custom_data) {
      items += WStringEx::Format(kTrackingItemTemplate, XmlEscape(name), XmlEscape(value));
    }
    messages += WStringEx::Format(kTrackingDataTemplate, XmlEscape(id),
                                  XmlEscape(info.first_timestamp), items);
  }
  if (messages.empty()) return WStringEx();
  return WStringEx::Format(kTrackingDataListTemplate, messages);
}

WStringEx BuildTrackingActivityList(const MsgTrackingRecords& records) {
  WStringEx activities;
  for (const ActivityGroup& group : GroupBySourceAndType(records)) {
    WStringEx entries;
    for (const auto& [id, count] : group.counts) {
      // Zero counts are dropped, so a message whose counts were all reported shows nothing. For
      // example, id "A" with count 3 gives "A-3;".
      if (count > 0) entries += WStringEx::Format(kTrackingActivityEntryTemplate, CDataSafe(id), count);
    }
    // A pair whose messages all have zero counts produces no element at all.
    if (entries.empty()) continue;
    activities += WStringEx::Format(kTrackingActivityTemplate, XmlEscape(group.source),
                                    XmlEscape(group.type), entries);
  }
  if (activities.empty()) return WStringEx();
  return WStringEx::Format(kTrackingActivityListTemplate, activities);
}

WStringEx BuildMsgTrackingPart(const MsgTrackingRecords& records) {
  // When both lists are empty, the template is filled with an empty string.
  return WStringEx::Format(kMsgTrackingPartTemplate,
                           BuildTrackingDataList(records) + BuildTrackingActivityList(records));
}

}  // namespace MRTTAV
