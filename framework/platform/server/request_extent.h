// Where an HTTP/1.1 request ends in the bytes a connection has received so far:
// its head ends at the first empty line, its body after Content-Length bytes or
// the last chunk of a chunked body (a request with neither has none). The
// server's acceptor reads a connection until its request is all there before a
// worker sees it, so a client that sends slowly holds no worker.
#pragma once

#include <cstddef>
#include <string_view>

namespace MRTTAV::platform {

enum class RequestState {
  kHeadIncomplete,  // the empty line that ends the head has not come yet
  kHeadTooLarge,    // more than the head limit without the empty line
  kBodyIncomplete,  // the head is there, the body is not all there yet
  kComplete,        // head and body are there: [0, end)
  kBodyOverLimit,   // the body is larger than the limit; not waited for
  kMalformed,       // the chunked body cannot be read; handed on as it is
};

// What is measured of one request, kept between the reads of one connection so
// that each read resumes where the last stopped.
struct RequestExtent {
  RequestState state = RequestState::kHeadIncomplete;
  size_t head_end = 0;  // just after the empty line, once the head is there
  size_t end = 0;       // just after the body, once it is known
  bool expects_continue = false;  // "Expect: 100-continue" and a body to come

  // Progress of the search, resumed by the next call.
  size_t scanned = 0;             // the head search got this far
  bool chunked = false;
  size_t chunk_at = 0;            // the next chunk's size line starts here
  size_t chunk_total = 0;         // the bytes of the chunks read so far
  bool in_trailer = false;        // past the last chunk, in its trailer lines
};

// Measures the request at the start of `bytes` (all a connection received since
// its request began), resuming `extent`. A body larger than `max_body` is not
// waited for (kBodyOverLimit: the head is complete, `end` is `head_end` for a
// Content-Length body); a head longer than `max_head` is kHeadTooLarge.
// Content-Length is read as the server library reads it (its first value, a
// decimal number, text that is none counting as 0); "Transfer-Encoding: chunked"
// comes before it.
void MeasureRequest(std::string_view bytes, size_t max_head, size_t max_body,
                    RequestExtent& extent);

}  // namespace MRTTAV::platform
