// IsInternetConnected: can this machine reach the server of a URL? Cheap, silent,
// and bounded in time.
//
// The check, in order, counting stages as it goes (the "Reason" of its log line):
//   0  the URL cannot be parsed                                   -> false
//   1  a file URL needs no network                                -> true
//   2  an HTTP request to the server's root got any HTTP answer   -> true
//      (agent "ZLN", the environment's proxy, no redirects followed, no
//      credentials; the whole exchange bounded to 4 s, longer than its readers wait)
//   3  no socket could be created                                 -> false
//   4  a direct TCP connection to the server's port was made      -> true
//      (no proxy; the connect bounded to 4 s)
//   5  that connection failed                                     -> false
// The error number of a failed socket or connect (errno: ECONNREFUSED 111,
// ETIMEDOUT 110, EHOSTUNREACH 113 also for a name that does not resolve) is kept
// and logged. One line at level 0 ends every check:
//   "In IsInternetConnected - strURL=<url>, Return=<true|false>, Reason=<stage>,
//    Error:<errno>, WSAError=<errno>" (on one line).
//
// Dial-up: this platform has no dial-up networking, so with `allow_dial` the
// attempt to dial after a failed connect reports failure and the result stays.
// No autodial guard is held during the check: there is nothing to suppress, and a
// guard here could restore the setting out of order with the one the retrieval
// engine holds around its post on another thread.
//
// A watched cancellation token (framework/platform/transfer_cancellation.h)
// stops the probes early; the check then answers false.
#pragma once

#include <functional>

#include "framework/transport/url_parser.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

bool IsInternetConnected(const WStringEx& url, bool allow_dial);

// The URL the HTTP probe opens: `url` cut where its object starts, so that only
// scheme, server and port remain; `url` as it is when it has no object.
WStringEx ConnectivityTestUrl(const WStringEx& url, const ParsedUrl& parts);

namespace connectivity_internal {

// Asks the system to dial a connection; true when one was made. The platform's
// own attempt always fails (there is no dial-up); tests pass their own.
using DialAttempt = std::function<bool()>;
bool AttemptDialUp();

// The check with a chosen dial attempt. After a successful dial the check is made
// once more without dialling; its stages add to the count (6 and more), while
// the error numbers of the first pass are the ones logged.
bool IsInternetConnected(const WStringEx& url, bool allow_dial, const DialAttempt& dial);

}  // namespace connectivity_internal

}  // namespace MRTTAV
