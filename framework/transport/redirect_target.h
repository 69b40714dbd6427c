// Where a post goes when the server answers 301, 302 or 307.
#pragma once

#include <string>

#include "framework/platform/net/http.h"
#include "framework/transport/url_parser.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// Finds the target in the header fields of a redirect answer: the first field
// named "Location" (any case; "Content-Location" is another name). The target
// starts 10 characters after the start of the name, so the character after the
// colon (normally a blank) is skipped, and runs to the end of the line, blanks
// kept. False when there is no such field or the target is empty.
bool FindRedirectTarget(const platform::HttpHeaders& headers, WStringEx& target);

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
