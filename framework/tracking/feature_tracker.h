// WFeatureTracker: counts how often each feature of the product is used and
// reports the counts gathered since the last acknowledged report in the
// "feature_usage_track" request part.
//
// Below the tracker key K in HKEY_CURRENT_USER, K\featureusg holds one REG_DWORD
// per feature (value name = feature identifier) with the uses not yet reported,
// and K\featureusg\Totals the uses ever recorded, which are never reported and
// never reset. Feature identifiers are free text chosen by the caller.
//
// Registry failures are not reported; each call opens and closes its own registry
// access and no lock is taken.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tav/registry.h"
#include "framework/tracking/tracker.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// A feature and its count as a request part reports them.
struct FeatureCount {
  WStringEx feature;
  uint32_t count;
};

class WFeatureTracker : public WTracker {
 public:
  WFeatureTracker() = default;

  // The "feature_usage_track" part: one element per feature with a non-zero
  // REG_DWORD count, in registry enumeration order, identifiers XML-escaped. The
  // enumeration stops at the first value whose name is longer than 2047 UTF-16
  // units or whose data is larger than 10 bytes; other value types are skipped.
  // Empty (no request element at all) when K\featureusg is missing or no feature
  // has a count. The counts it reports are kept for Reset().
  void GetRequestPart(WStringEx& out) override;
  // After GetRequestPart: takes each reported count off the feature's value as
  // it is now (never below 0), so uses recorded between the request and the
  // server's acknowledgement go with the next report; a second Reset does
  // nothing. Without a part: writes 0 (REG_DWORD) to every value of
  // K\featureusg, up to the first name longer than 2047 UTF-16 units. The
  // totals stay.
  void Reset() override;

  // One use: adds 1 to the feature's value under K\featureusg and under
  // K\featureusg\Totals (each read as 0 when missing or not a number). An empty
  // identifier records nothing: it would name the key's default value.
  virtual void RecordFeatureUsage(const WStringEx& feature_id);

 protected:
  ~WFeatureTracker() override;

 private:
  // What the last part reported; nothing before a part is built.
  std::optional<std::vector<FeatureCount>> reported_;
};

// What the part reports of the values of K\featureusg as enumerated (see
// GetRequestPart), and the part for those counts.
std::vector<FeatureCount> ReportedFeatureCounts(const std::vector<RegValueEntry>& values);
WStringEx BuildFeatureUsagePart(const std::vector<FeatureCount>& counts);

}  // namespace MRTTAV
