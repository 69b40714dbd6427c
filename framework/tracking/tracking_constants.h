// The fixed values of message tracking and feature usage tracking: the layout
// version of what they write and the bounds of their readers. Their registry
// names and request parts are the vocabulary of tav/registry_names.h and
// framework/names/request_templates.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tav/text_limits.h"

namespace MRTTAV {

// --- Message tracking -------------------------------------------------------------
// The layout these trackers write; older layouts are reset once when first met.
inline constexpr uint32_t kMsgTrackingLayoutVersion = 2;
// "Version" when the value is missing: the layout before versions were written.
inline constexpr uint32_t kMsgTrackingUnversioned = 1;
// A custom data item whose name or value is longer than this, in UTF-16 units, is
// not read back and ends the reading of its CustomData key. (Message ids, sources
// and types are key names, which the registry already caps at 255.)
inline constexpr size_t kMsgTrackingMaxNameLength = kTextCapacity - 1;
inline constexpr size_t kMsgTrackingMaxValueLength = kTextCapacity - 1;

// --- Feature usage -------------------------------------------------------------------
// The reader's buffers: 2048 characters for a name (its terminator included) and
// 10 bytes for data. The first value that does not fit ends the enumeration.
inline constexpr size_t kFeatureUsageMaxNameLength = 2047;
inline constexpr size_t kFeatureUsageMaxDataSize = 10;

// A text's length as the limits above count it: in UTF-16 units, as Windows does.
inline size_t Utf16Length(std::wstring_view text) {
  return text.size() + static_cast<size_t>(std::count_if(text.begin(), text.end(), [](wchar_t c) {
           return static_cast<uint32_t>(c) > 0xFFFF;
         }));
}

}  // namespace MRTTAV
