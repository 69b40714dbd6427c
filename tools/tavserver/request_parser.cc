/*
 * Turns a posted request body into either a ServerRequest or a refusal with a reason.
 * ParseServerRequest loads the XML and checks for the multipart root, a first licenseinfo and at
 * least one request element. It then copies license, source, language, product version and cookies
 * from that licenseinfo before walking the request elements in document order. ReadRequestPart
 * applies each element to the one ServerRequest, and the first element it rejects makes the whole
 * body refused. Tracking parts are kept as XML text and also handed to ReadTrackingPart to fill
 * the tracking report.
 */
#include "tools/tavserver/request_parser.h"

#include <charconv>

#include "tav/platform/text.h"
#include "tav/platform/xml_document.h"
#include "tools/tavserver/catalog_names.h"
#include "tools/tavserver/tracking_parts.h"

namespace MRTTAV::tavserver {
namespace {

using platform::WideToUtf8;
using platform::xml::Node;

// A refusal carries only the reason: ok stays false and the request keeps its default values.
ParsedRequest Refuse(std::string reason) {
  ParsedRequest parsed;
  parsed.reason = std::move(reason);
  return parsed;
}

// The version attribute of a request: 1 when missing, 0 when not 1, 2 or 3.
int RequestVersion(const Node& request) {
  if (!request.HasAttribute(kVersionAttribute)) return 1;
  std::string text = WideToUtf8(request.GetAttribute(kVersionAttribute));
  int version = 0;
  // from_chars must consume the whole text. "2" gives 2, while "2a" or an empty attribute give 0;
  // "4" and "-1" parse but fall outside 1 to 3, so they also give 0.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return version >= 1 && version <= 3 ? version : 0;
}

MessagesAsk ReadMessagesAsk(const Node& request, int version) {
  MessagesAsk ask;
  ask.version = version;
  // Filters are read in order. Any msgtype Update filter sets update_only, and a later valid
  // timestamp replaces an earlier one.
  for (const Node& filter : request.SelectNodes(kFilterXPath)) {
    std::wstring type = filter.GetAttribute(kTypeAttribute);
    std::wstring value = filter.GetAttribute(kValueAttribute);
    if (type == kMessageTypeFilter && value == kUpdateMessageType) ask.update_only = true;
    if (type == kTimestampFilter) {
      std::string text = WideToUtf8(value);
      int64_t after = 0;
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), after);
      // A timestamp that is not a whole positive integer is ignored, leaving changed_after at 0,
      // which means no time filter.
      if (error == std::errc() && end == text.data() + text.size() && after > 0) {
        ask.changed_after = after;
      }
    }
  }
  return ask;
}

// Applies one request element; false with `reason` when it must be refused.
bool ReadRequestPart(const Node& part, ServerRequest& request, std::string* reason) {
  std::wstring type = part.GetAttribute(kTypeAttribute);
  bool message_part = type == kMessagesType || type == kPreloadMessagesType;
  // The version is checked for every message part before the first-wins rule below, so a second
  // messages request with a bad version still refuses the body.
  int version = message_part ? RequestVersion(part) : 0;
  if (message_part && version == 0) {
    *reason = "the " + WideToUtf8(type) + " request has version \"" +
              WideToUtf8(part.GetAttribute(kVersionAttribute)) + "\"; 1, 2 or 3 expected";
    return false;
  }
  if (type == kMessagesType) {
    // Only the first messages request and the first preload_messages request count; later ones are
    // ignored.
    if (!request.messages) request.messages = ReadMessagesAsk(part, version);
  } else if (type == kPreloadMessagesType) {
    if (!request.preload_version) request.preload_version = version;
  } else if (type == kMessagePolicyType) {
    request.message_policy = true;
  } else if (type == kMessageTrackingType || type == kFeatureUsageType ||
             type == kFileTrackingType) {
    // Binds the flag for this tracking type by reference, so one assignment sets it.
    bool& asked = type == kMessageTrackingType  ? request.message_tracking
                  : type == kFeatureUsageType ? request.feature_usage
                                              : request.file_tracking;
    asked = true;
    // The element is kept as sent, for recording, alongside what ReadTrackingPart reads from it.
    request.tracking_parts.emplace_back(WideToUtf8(type), WideToUtf8(part.Xml()));
    ReadTrackingPart(type, part, &request.tracking);
  }
  return true;
}

// An install id as this server hands them out: 32 lower-case hex digits. Anything
// else is treated as no id, so a made-up cookie cannot fill the store with keys.
bool IsInstallId(std::string_view id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void ReadCookies(const Node& license_info, TrackingReport* report) {
  for (const Node& cookie : license_info.SelectNodes(kRequestCookiesXPath)) {
    const std::wstring key = cookie.GetAttribute(kKeyAttribute);
    const std::string value = WideToUtf8(cookie.GetAttribute(kValueAttribute));
    // An install value that fails IsInstallId is dropped and any earlier valid one is kept; when
    // the cookie repeats, the last valid value wins.
    if (key == kInstallCookie && IsInstallId(value)) {
      report->install_id = value;
    } else if (key == kSequenceCookie) {
      int64_t sequence = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), sequence);
      // The sequence must be a whole positive integer; anything else leaves the sequence as it
      // was.
      if (error == std::errc() && end == value.data() + value.size() && sequence > 0) {
        report->sequence = sequence;
      }
    }
  }
}

}  // namespace

ParsedRequest ParseServerRequest(std::string_view body) {
  platform::xml::Document document;
  platform::xml::ParseDiagnostic diagnostic;
  if (platform::Status parsed = document.LoadXmlUtf8(body, &diagnostic); !parsed.ok()) {
    // The line number is added only when the parser reported one.
    std::string where =
        diagnostic.line > 0 ? " (line " + std::to_string(diagnostic.line) + ")" : "";
    return Refuse("the request is not well-formed XML: " + parsed.message() + where);
  }
  if (document.Root().Name() != kMultipartElement) {
    return Refuse("the request's root element is <" + WideToUtf8(document.Root().Name()) +
                  ">, not <multipart>");
  }
  Node license_info = document.SelectSingleNode(kFirstLicenseInfoXPath);
  if (license_info.IsNull()) {
    return Refuse("the request has no productmanifest/licenseinfolist/licenseinfo");
  }
  platform::xml::NodeList parts = document.SelectNodes(kRequestsXPath);
  if (parts.empty()) return Refuse("the request has no <request> element");
  ParsedRequest parsed;
  // The wide attributes stay on the request for the answer, and their UTF-8 copies go on the
  // tracking report.
  parsed.request.license = license_info.GetAttribute(kLicenseIdAttribute);
  parsed.request.source = license_info.GetAttribute(kSourceIdAttribute);
  parsed.request.language = license_info.GetAttribute(kLanguageAttribute);
  TrackingReport& tracking = parsed.request.tracking;
  tracking.license = WideToUtf8(parsed.request.license);
  tracking.source = WideToUtf8(parsed.request.source);
  tracking.product_version = WideToUtf8(license_info.GetAttribute(kProductVersionAttribute));
  ReadCookies(license_info, &tracking);
  for (const Node& part : parts) {
    if (!ReadRequestPart(part, parsed.request, &parsed.reason)) return Refuse(parsed.reason);
  }
  parsed.ok = true;
  return parsed;
}

}  // namespace MRTTAV::tavserver
