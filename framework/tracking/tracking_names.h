// The registry names and request templates of message tracking and feature usage
// tracking: everything these trackers read from and write to the world, in one place.
//
// Registry layout below a tracker's key K, all in HKEY_CURRENT_USER:
//   K\msgtracking                          "Version" (REG_DWORD)
//   K\msgtracking\<id>                     "firsttimestamp" (REG_SZ), "Totals" (REG_DWORD)
//   K\msgtracking\<id>\CustomData          one REG_SZ per custom data item
//   K\msgtracking\<id>\<source>\<type>     "Count", "Totals" (REG_DWORD)
//   K\msg\<id>                             "DNDFlag" (REG_SZ "1")
//   K\featureusg                           one REG_DWORD per feature: uses not yet reported
//   K\featureusg\Totals                    one REG_DWORD per feature: uses ever recorded
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace MRTTAV {

// --- Message tracking: registry -------------------------------------------------
inline constexpr wchar_t kMsgTrackingSubkey[] = L"\\msgtracking";
inline constexpr wchar_t kMsgTrackingVersionValue[] = L"Version";
// The layout these trackers write; older layouts are reset once when first met.
inline constexpr uint32_t kMsgTrackingLayoutVersion = 2;
// "Version" when the value is missing: the layout before versions were written.
inline constexpr uint32_t kMsgTrackingUnversioned = 1;
inline constexpr wchar_t kFirstTimestampValue[] = L"firsttimestamp";
inline constexpr wchar_t kTotalsValue[] = L"Totals";
inline constexpr wchar_t kCountValue[] = L"Count";
// Sub-key of a message holding its custom data; never taken for a source.
inline constexpr wchar_t kCustomDataSubkey[] = L"CustomData";
// A custom data item whose name or value is longer than this, in UTF-16 units, is
// not read back and ends the reading of its CustomData key. (Message ids, sources
// and types are key names, which the registry already caps at 255.)
inline constexpr size_t kMsgTrackingMaxNameLength = 259;
inline constexpr size_t kMsgTrackingMaxValueLength = 259;

// --- Do-not-display flag -------------------------------------------------------
inline constexpr wchar_t kMsgSubkey[] = L"\\msg\\";
inline constexpr wchar_t kDoNotDisplayValue[] = L"DNDFlag";
inline constexpr wchar_t kDoNotDisplaySet[] = L"1";

// --- Message tracking: request part --------------------------------------------
inline constexpr wchar_t kMsgTrackingPartTemplate[] =
    L"<request version=\"2\" type=\"message_tracking\">\n<messagetracking>%s</messagetracking>\n"
    L"</request>\n";
inline constexpr wchar_t kTrackingDataListTemplate[] = L"<trackingdatalist>%s</trackingdatalist>";
inline constexpr wchar_t kTrackingDataTemplate[] =
    L"<trackingdata id=\"%s\" timestamp=\"%s\" >%s</trackingdata>";
inline constexpr wchar_t kTrackingItemTemplate[] = L"<item name=\"%s\" value=\"%s\" />";
inline constexpr wchar_t kTrackingActivityListTemplate[] =
    L"<trackingactivitylist>%s</trackingactivitylist>";
inline constexpr wchar_t kTrackingActivityTemplate[] =
    L"<trackingactivity source=\"%s\" type=\"%s\" ><![CDATA[ %s ]]></trackingactivity>";
inline constexpr wchar_t kTrackingActivityEntryTemplate[] = L"%s-%d;";

// --- Feature usage: registry ---------------------------------------------------
inline constexpr wchar_t kFeatureUsageSubkey[] = L"\\featureusg";
inline constexpr wchar_t kFeatureUsageTotalsSubkey[] = L"\\featureusg\\Totals";
// The reader's buffers: 2048 characters for a name (its terminator included) and
// 10 bytes for data. The first value that does not fit ends the enumeration.
inline constexpr size_t kFeatureUsageMaxNameLength = 2047;
inline constexpr size_t kFeatureUsageMaxDataSize = 10;

// --- Feature usage: request part -----------------------------------------------
inline constexpr wchar_t kFeatureUsagePartTemplate[] =
    L"<request version=\"1\" type=\"feature_usage_track\">\n<feature_usage_list>\n%s"
    L"</feature_usage_list>\n</request>\n";
inline constexpr wchar_t kFeatureUsageTemplate[] = L"<feature_usage id=\"%s\" usagecount=\"%d\" />\n";

// --- Server acknowledgement ----------------------------------------------------
// The status (compared without regard to case) that makes a tracker forget what it sent.
inline constexpr wchar_t kServerStatusOk[] = L"ok";

// A text's length as the limits above count it: in UTF-16 units, as Windows does.
inline size_t Utf16Length(std::wstring_view text) {
  return text.size() + static_cast<size_t>(std::count_if(text.begin(), text.end(), [](wchar_t c) {
           return static_cast<uint32_t>(c) > 0xFFFF;
         }));
}

}  // namespace MRTTAV
