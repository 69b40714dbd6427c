// Where a post goes when the server answers 301, 302 or 307.
#pragma once

#include <string>

#include "framework/transport/url_parser.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// Finds the target in the raw headers of a redirect answer (lines ended by CR LF):
// the first header line named "Location" (any case, at the start of a line, so
// that "Content-Location" is not taken for it). The target starts 10 characters
// after the start of the name, so the character after the colon (normally a
// blank) is skipped, and runs up to the CR LF that ends the line. False when there
// is no such line, no CR LF follows it, or the target is empty.
bool FindRedirectTarget(const std::string& raw_headers, WStringEx& target);

// The next target of a post redirected from `current` to `target`, into `next`:
// an absolute http or https target replaces scheme, server, port and object; a
// target without a scheme keeps scheme, server and port and names the new object:
// a path ("/...") is taken as it is, a query ("?...") goes after the current path,
// anything else is resolved against the current path's folder. A fragment is
// dropped. False, with `next` unspecified, when the target names any other scheme
// (HasUrlScheme: "ftp:", "file:", "gopher:", ...) or is not a URL ParseUrl takes:
// the post must not go there, nor back to `current` as if it were a path.
bool RedirectedTarget(const ParsedUrl& current, const WStringEx& target, ParsedUrl& next);

}  // namespace MRTTAV
