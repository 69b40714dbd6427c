/*
 * Creates the three trackers of a retrieval from the privilege context and, after the exchange,
 * passes the server's tracking status texts back to them. HandStatus is the shared step: it skips
 * a null tracker and an absent status node, so a partial tracker set or a response without a
 * tracking part changes nothing.
 */
#include "framework/retrieval/request_trackers.h"

#include "framework/context/product_files.h"
#include "framework/context/tav_core.h"
#include "framework/context/core_constants.h"
#include "framework/names/response_xpaths.h"

namespace MRTTAV {

namespace {

void HandStatus(const XmlDocument& response, const wchar_t* xpath, WTracker* tracker) {
  if (tracker == nullptr) return;
  const XmlNode status = response.SelectSingleNode(xpath);
  if (status) tracker->OnServerStatus(status.Text());
}

}  // namespace

RequestTrackers CreateRequestTrackers(CTAVPrivilegeCore* context) {
  RequestTrackers trackers;
  WTAVCoreBase* main = context != nullptr ? context->GetMainCore() : nullptr;
  // Without a main context every tracker stays null, which ApplyTrackerStatus tolerates through
  // HandStatus.
  if (main == nullptr) return trackers;
  trackers.messages = MakeTracker<WMsgTracker>();
  trackers.messages->SetRegistryKey(main->GetRegistryKey(kMsgTrackRegistryName));
  trackers.features = MakeTracker<WFeatureTracker>();
  trackers.features->SetRegistryKey(main->GetRegistryKey(kFeatureTrackRegistryName));
  trackers.files = MakeTracker<CFileTracker>();
  trackers.files->SetProductList(ProductFilesOf(context));
  return trackers;
}

void ApplyTrackerStatus(const XmlDocument& response, RequestTrackers& trackers) {
  HandStatus(response, kMessageTrackingStatusXPath, trackers.messages.get());
  HandStatus(response, kFeatureUsageStatusXPath, trackers.features.get());
}

}  // namespace MRTTAV
