// Reads the tracking parts of a post into a TrackingReport: message tracking
// ("message_tracking": custom data items and the "id-count;" lists of each source
// and action), feature usage ("feature_usage_track") and file information ("ft",
// whose names and values come scrambled with a one-byte key per bag).
#pragma once

#include <string>
#include <string_view>

#include "tav/platform/xml_node.h"
#include "tools/tavserver/tracking_store.h"

namespace MRTTAV::tavserver {

// Adds what the request element `part` of type `type` reports to `report`, and
// marks the part as present. Entries that do not parse (a count that is not a
// positive number, a bag whose key or hex text is broken) are left out: the rest of
// the part still counts.
void ReadTrackingPart(std::wstring_view type, const platform::xml::Node& part,
                      TrackingReport* report);

// The text a client scrambled with `key`: pairs of hex digits, each byte XOR key.
// Empty when `hex` is not an even number of hex digits.
std::string Unscramble(std::string_view hex, unsigned key);

}  // namespace MRTTAV::tavserver
