/*
 * Keeps per-feature use counts under the tracker key in HKEY_CURRENT_USER and turns them into the
 * usage request part. GetRequestPart enumerates the unreported counts, filters them with
 * ReportedFeatureCounts, formats them with BuildFeatureUsagePart and keeps the list in reported_.
 * Reset then takes exactly those counts off, or zeroes every value when no part was built.
 * RecordFeatureUsage adds one to both the unreported and the totals subkey.
 */
#include "framework/tracking/feature_tracker.h"

#include <cstdint>

#include "framework/base/xml_escape.h"
#include "framework/names/request_templates.h"
#include "framework/tracking/tracking_constants.h"
#include "tav/registry_names.h"

namespace MRTTAV {

namespace {

bool NameFits(const RegValueEntry& value) {
  return Utf16Length(value.name) <= kFeatureUsageMaxNameLength;
}

// The count of a REG_DWORD value; nothing for any other value.
bool DwordCount(const RegValueEntry& value, uint32_t& count) {
  if (value.type != REG_DWORD || value.data.size() != sizeof(uint32_t)) return false;
  const std::vector<uint8_t>& d = value.data;
  // Bytes are assembled little-endian whatever the host order: data 05 00 00 00 gives 5.
  count = static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
          static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[3]) << 24;
  return true;
}

void AddOne(const WStringEx& key, const WStringEx& name) {
  uint32_t number = 0;
  // A failed read leaves number at 0, so a missing or non-numeric value is written as 1.
  RegReadNumber(HKEY_CURRENT_USER, key, name, number);
  RegWriteNumber(HKEY_CURRENT_USER, key, name, number + 1);
}

}  // namespace

WFeatureTracker::~WFeatureTracker() = default;

std::vector<FeatureCount> ReportedFeatureCounts(const std::vector<RegValueEntry>& values) {
  std::vector<FeatureCount> counts;
  for (const RegValueEntry& value : values) {
    // The reader's fixed buffers end the walk at the first value too large for them.
    if (!NameFits(value) || value.data.size() > kFeatureUsageMaxDataSize) break;
    uint32_t count = 0;
    // Unlike an oversized value, a zero count or another value type skips only itself.
    if (!DwordCount(value, count) || count == 0) continue;
    counts.push_back({value.name, count});
  }
  return counts;
}

WStringEx BuildFeatureUsagePart(const std::vector<FeatureCount>& counts) {
  if (counts.empty()) return WStringEx();
  WStringEx elements;
  for (const FeatureCount& reported : counts) {
    elements += WStringEx::Format(kFeatureUsageTemplate, XmlEscape(reported.feature),
                                  reported.count);
  }
  return WStringEx::Format(kFeatureUsagePartTemplate, elements);
}

void WFeatureTracker::GetRequestPart(WStringEx& out) {
  std::vector<RegValueEntry> values;
  RegEnumValues(HKEY_CURRENT_USER, GetRegistryKey() + kFeatureUsageSubkey, values);
  // Overwritten on each call, so Reset subtracts what the latest part reported.
  reported_ = ReportedFeatureCounts(values);
  out = BuildFeatureUsagePart(*reported_);
}

void WFeatureTracker::Reset() {
  const WStringEx key = GetRegistryKey() + kFeatureUsageSubkey;
  if (reported_) {
    for (const FeatureCount& reported : *reported_) {
      uint32_t now = 0;
      if (!RegReadNumber(HKEY_CURRENT_USER, key, reported.feature, now)) continue;
      // Reported 5, now 7: 2 stays for the next report; now 3: written as 0.
      RegWriteNumber(HKEY_CURRENT_USER, key, reported.feature,
                     now > reported.count ? now - reported.count : 0);
    }
    // The optional stays engaged, so a second Reset loops over nothing instead of zeroing every
    // value.
    reported_->clear();
    return;
  }
  std::vector<RegValueEntry> values;
  if (!RegEnumValues(HKEY_CURRENT_USER, key, values).ok()) return;
  for (const RegValueEntry& value : values) {
    if (!NameFits(value)) break;
    RegWriteNumber(HKEY_CURRENT_USER, key, value.name, 0);
  }
}

void WFeatureTracker::RecordFeatureUsage(const WStringEx& feature_id) {
  if (feature_id.empty()) return;
  AddOne(GetRegistryKey() + kFeatureUsageSubkey, feature_id);
  AddOne(GetRegistryKey() + kFeatureUsageTotalsSubkey, feature_id);
}

}  // namespace MRTTAV
