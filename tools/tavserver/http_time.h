// HTTP dates: Last-Modified as the server writes it, If-Modified-Since as
// clients send it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace MRTTAV::tavserver {

// "Tue, 05 Mar 2013 14:03:07 GMT" for `utc_seconds` since 1970-01-01 UTC.
std::string FormatHttpDate(int64_t utc_seconds);

// Seconds since 1970-01-01 UTC of an HTTP date, read leniently: the preferred
// form ("Tue, 05 Mar 2013 14:03:07 GMT"), the obsolete RFC 850 form
// ("Tuesday, 05-Mar-13 14:03:07 GMT") and the asctime form
// ("Tue Mar  5 14:03:07 2013"), with or without the zone (only GMT or UTC is
// accepted when one is given), any weekday text, and blanks anywhere between the
// parts, including the trailing blank some clients send. nullopt for anything
// else, such as an impossible date or time.
std::optional<int64_t> ParseHttpDate(std::string_view text);

}  // namespace MRTTAV::tavserver
