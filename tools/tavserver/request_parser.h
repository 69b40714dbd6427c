// Reads the multipart request document a client posts to the message server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/tavserver/tracking_store.h"

namespace MRTTAV::tavserver {

// What a "messages" request asks for.
struct MessagesAsk {
  int version = 1;
  bool update_only = false;      // a filter msgtype = "Update"
  int64_t changed_after = 0;     // a filter timestamp = N > 0: messages modified after N
};

struct ServerRequest {
  // From the first licenseinfo of the product manifest; empty when absent.
  std::wstring license;
  std::wstring source;
  std::wstring language;
  std::optional<MessagesAsk> messages;  // the first request of type "messages"
  std::optional<int> preload_version;   // the first request of type "preload_messages"
  bool message_tracking = false;
  bool feature_usage = false;
  bool file_tracking = false;
  bool message_policy = false;
  // The tracking parts as sent ("message_tracking", "feature_usage_track", "ft"),
  // each its request element as UTF-8 XML, for the record.
  std::vector<std::pair<std::string, std::string>> tracking_parts;
  // What the tracking parts report, with the first licenseinfo's license, source
  // and version, and its install and sequence cookies (tracking_store.h). The day
  // is the caller's to set.
  TrackingReport tracking;
  bool has_tracking() const { return message_tracking || feature_usage || file_tracking; }
};

struct ParsedRequest {
  bool ok = false;
  std::string reason;  // why the request is refused; empty when ok
  ServerRequest request;
};

// Parses a request body (UTF-8 XML). Refused, with a reason fit for a 400 answer:
// a body that is not well-formed XML; a root other than `multipart`; no
// productmanifest/licenseinfolist/licenseinfo; no `request` element at all; a
// "messages" or "preload_messages" request whose version is not 1, 2 or 3 (a
// missing version counts as 1). Requests of other types are ignored.
ParsedRequest ParseServerRequest(std::string_view body);

}  // namespace MRTTAV::tavserver
