// The post of a request to the message server, with the redirects it follows
// itself; CTAVWebServiceWrapper::PostRequest and CallWebService send through it.
//
// Synchronous, on the caller's thread; any number of threads may post at once.
// Failures, logging and cancellation follow web_service_wrapper.h.
#pragma once

#include "framework/transport/response_signature.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// POSTs `body` as UTF-8 (no byte-order mark, Content-Length 0 when empty) to the
// absolute `url`, with the header lines of `headers` (separated by CR LF or LF;
// a header named twice is sent once, with its first value).
// 200: the body is streamed into `response_path` (created or emptied) and the
// result is true once all of it is there. 301, 302, 307: the same post is
// repeated against the target of the "Location" header (an absolute URL, or a
// path on the same server), at most 10 times; no Location, or an 11th redirect,
// gives false. Any other answer: false, the response file is left as it was,
// and the answer's body goes to the log at level 4 in pieces of at most 10239
// bytes (read in the locale's encoding). A body that stops short leaves a
// partial response file and gives false.
//
// Bounds (exchange_limits.h, the calling thread's): a body announced or grown
// larger than the size limit is abandoned ("Response larger than <n> bytes
// abandoned URL: <url>" in the log); the whole post, redirects included, ends
// when the deadline passes, logged like a time-out of the HTTP client. A
// redirect to a scheme other than http or https is not followed
// ("Redirect to a scheme other than http or https refused URL: <target>"): false.
// When the response file cannot be created or written: false, nothing logged,
// and, when `local_failure` is given, the reason there ("write <path>: No space
// left on device").
// With `received`, the final 200 answer's signature header and the SHA-256 of its
// body are kept there, for the check of a signed answer (response_signature.h).
bool PostRequestToFile(const WStringEx& url, const WStringEx& headers, const WStringEx& body,
                       const WStringEx& response_path, WStringEx* local_failure = nullptr,
                       ReceivedAnswer* received = nullptr);

}  // namespace MRTTAV
