// CHostTokenValues: the token values the host product holds for a product context
// (FeatureID, the tracking identifiers, NumDays, SN, HWID, ...: IsHostSuppliedToken).
// The context answers these tokens from here, with an empty text for one the host
// has not set, and passes every other identifier on.
//
// Not thread-safe; the host sets the values before background retrievals start.
#pragma once

#include <map>

#include "tav/wstring_ex.h"

namespace MRTTAV {

// Whether the host product holds the value of token `id`.
bool IsHostSuppliedToken(int id);

class CHostTokenValues {
 public:
  // Keeps `value` for `id`; false, and nothing kept, when the host does not hold
  // that token.
  bool Set(int id, const WStringEx& value);
  // The value kept for `id`; empty when none was set.
  WStringEx Get(int id) const;

 private:
  std::map<int, WStringEx> values_;
};

}  // namespace MRTTAV
