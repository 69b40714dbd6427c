// The date text of the conditional download.
#pragma once

#include <cstdint>

#include "tav/wstring_ex.h"

namespace MRTTAV {

// `utc_seconds` (since 1970-01-01 UTC) as strftime's "%a, %d %b %Y %H:%M:%S" gives
// it in the C locale, whatever the process locale: "Tue, 05 Mar 2013 14:03:07".
WStringEx FormatHttpDate(int64_t utc_seconds);

// The request line "If-Modified-Since: <date> GMT \r\n" for that time.
WStringEx IfModifiedSinceLine(int64_t utc_seconds);

}  // namespace MRTTAV
