// Request documents as a client writes them, from the request templates, so that
// the server is tested against what arrives on the wire. Values are inserted as
// given: a test that wants an escaped value passes it escaped.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace MRTTAV::testing {

struct LicenseInfo {
  std::string license = "1111";
  std::string source = "2222";
  std::string language = "en";
  std::vector<std::pair<std::string, std::string>> cookies;  // sent back to the server
};

// The whole document: product manifest (one licenseinfo), system information,
// user information and the request list.
std::string RequestDocument(const LicenseInfo& product, const std::string& request_list);

// "<request version=\"N\" type=\"messages\">" with the timestamp filter, the update
// filter when `update_only`, and the close tag.
std::string MessagesRequest(int version, bool update_only = false,
                            const std::string& timestamp = "0");
std::string PreloadRequest(int version);
std::string PolicyRequest();
// A tracking part with one trackingactivity of message `id`.
std::string MessageTrackingRequest(const std::string& id);
// A feature usage part with one feature.
std::string FeatureUsageRequest(const std::string& feature, int count);
// A file tracking part with one bag.
std::string FileTrackingRequest();

// Messages request (version 3), tracking, feature usage and policy: what a full
// retrieval of a product with default policies sends.
std::string FullRequest(const LicenseInfo& product = {});

}  // namespace MRTTAV::testing
