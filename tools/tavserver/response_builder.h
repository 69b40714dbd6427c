// Builds the multipart response documents tavserver answers with, from a parsed
// request and the catalog's view of the product.
//
// URLs. A `url` of a download in the catalog that starts with "/" is relative to
// the server; it is answered as `base` (scheme, host and port the client used,
// such as "http://127.0.0.1:8080") followed by it. Redirect URLs are built the same
// way. Other URLs are left as written.
//
// The documents are UTF-8 with an XML declaration. The view's documents are read
// under their own locks; everything else is the caller's, so any number of
// threads may build at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tools/tavserver/catalog.h"
#include "tools/tavserver/request_parser.h"

namespace MRTTAV::tavserver {

// The hexadecimal SHA-256 of the file a download's server-relative URL ("/content/...")
// names; empty when it names none. Given to the builders, every listed download and
// every download of a "dlx_params" block whose file it knows gets a "sha256"
// attribute with it (a "sha256" the catalog wrote is replaced), so that a signed
// answer authenticates every file it names.
using DownloadHasher = std::function<std::wstring(std::wstring_view url)>;

// The answer to a post:
// - per message request ("messages", "preload_messages"), a `response` of that
//   type: version as asked (or [response] version); status "ok" with the catalog's
//   `messages` (for an update-only request its messages of type "Update" only; for
//   a timestamp filter N > 0 those modified after N), `wm:workflowmessages` when
//   the language has a workflow.xml, and, for "messages", `messagelist` (by default
//   every message id of messages.xml, whatever was filtered) and
//   `workflowmessagelist`; or the forms the settings ask for: a version-2/3
//   redirect, a missing status, status "error" with a text;
//   an empty `messages` element when the catalog has no messages for the product;
// - a `response` with status "ok" for each tracking part asked for
//   ("message_tracking", "feature_usage_track", "ft");
// - for "message_policy", a `response` with status "ok" and `messagepolicies`
//   listing [policies] (possibly none);
// - `servercookies` from [cookies] and `trackingids` from [trackingids] when set.
//
// `tracking` says how the tracking parts are answered: the status of each (not
// "ok" when they were not stored) and the cookies that go with it, after those of
// the settings (a settings cookie of the same key gives way).
struct TrackingAnswer {
  std::wstring status = L"ok";
  TextPairs cookies;
};
std::string BuildResponse(const ServerRequest& request, const ProductView& view,
                          std::wstring_view base, const TrackingAnswer& tracking = {},
                          const DownloadHasher& hasher = {});

// The same in two steps, so that the costly one is done once for many clients:
// the message responses (the elements one after the other, UTF-8 XML), which
// depend on the request's message asks, the view, `base` and what `hasher` says of
// the files they list only; and the answer around them.
std::string BuildMessageParts(const ServerRequest& request, const ProductView& view,
                              std::wstring_view base, const DownloadHasher& hasher = {});
std::string BuildResponse(const ServerRequest& request, const ProductView& view,
                          const TrackingAnswer& tracking, const std::string& message_parts);

// What a redirect URL asks for: one message response of `type`.
struct RedirectedAsk {
  std::wstring type;  // "messages" or "preload_messages"
  std::wstring license;
  std::wstring source;
  std::wstring language;
  int version = 3;
  bool update_only = false;
};

// The document a redirect URL names: a multipart with the one message response
// the ask names, status "ok" (never a redirect again, no fault forms).
std::string BuildRedirectedResponse(const RedirectedAsk& ask, const ProductView& view,
                                    std::wstring_view base, const DownloadHasher& hasher = {});

// The URL of that document: base + "/responses/<type>.xml?license=...&source=...
// &language=...&version=N", with "&msgtype=Update" for an update-only ask; the
// values percent-encoded.
std::wstring RedirectedResponseUrl(std::wstring_view base, const RedirectedAsk& ask);

}  // namespace MRTTAV::tavserver
