// The trackers of one retrieval: they produce the tracking parts of the request
// and take the server's acknowledgement of them from the response.
//
// Created per retrieval, before the request list is built, and released with the
// retrieval (TrackerPtr calls Release). The message tracker is bound to the main
// product's tracking key ("MsgTrackRegistry", else the product key), the feature
// tracker to its feature tracking key ("FeatureTrackRegistry", else the product
// key), the file tracker to the product context.
#pragma once

#include "framework/cache/xml_helpers.h"
#include "framework/tracking/feature_tracker.h"
#include "framework/tracking/file_tracker.h"
#include "framework/tracking/msg_tracker.h"
#include "framework/tracking/tracker.h"

namespace MRTTAV {

class CTAVPrivilegeCore;

struct RequestTrackers {
  TrackerPtr<WMsgTracker> messages;
  TrackerPtr<WFeatureTracker> features;
  TrackerPtr<CFileTracker> files;
};

// The three trackers for `context`; all null without a context or its main
// context. Binding the message tracker may bring an old tracking layout up to
// date (WMsgTracker::SetRegistryKey).
RequestTrackers CreateRequestTrackers(CTAVPrivilegeCore* context);

// Hands the status attributes of the response's "message_tracking" and
// "feature_usage_track" parts to the message and the feature tracker, each only
// when the attribute is present (an "ok" makes the tracker forget what its part
// reported). The file tracker takes no acknowledgement.
void ApplyTrackerStatus(const XmlDocument& response, RequestTrackers& trackers);

}  // namespace MRTTAV
