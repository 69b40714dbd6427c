/*
 * Checks MeasureRequest, which looks at the bytes received so far and records in a RequestExtent
 * whether an HTTP request is still arriving, complete, too large or malformed, and where it ends.
 * A head ends at its blank line. Its body is measured by Content-Length or, under chunked
 * Transfer-Encoding, by its chunks. Bytes past the end belong to the next request.
 */
#include "support/request_extent.h"

#include <gtest/gtest.h>

#include <string>

namespace MRTTAV::platform {
namespace {

// The limits are small so the cases can cross them: a 205-byte head with no blank line is over
// 200, and a Content-Length of 101 is over 100.
constexpr size_t kMaxHead = 200;
constexpr size_t kMaxBody = 100;

TEST(RequestExtent, FindsWhereTheRequestEnds) {
  const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  // A lower-case name and spaces around the value still give a 5-byte body.
  const std::string post = "POST /p HTTP/1.1\r\ncontent-length:  5 \r\n\r\n";
  // The Content-Length of 2 is here to show that chunking wins over it.
  const std::string chunked = "POST /p HTTP/1.1\r\nTransfer-Encoding: Chunked\r\nContent-Length: 2\r\n\r\n";
  // Worked ends: with Content-Length x the head alone is 39 bytes and counts as the whole request.
  // With lengths 1 then 50, the 59-byte head plus one byte gives 60, so the first length counts.
  // The chunked body 3 abc, 2 de, 0 and the blank line is 26 bytes. Chunk sizes are hexadecimal,
  // so 50 is 80 bytes, and the second 50 passes 100 before its data arrives.
  const struct {
    const char* name;
    std::string bytes;
    RequestState state;
    size_t end;  // checked when complete
  } kCases[] = {
      {"a head cut short", "GET / HTTP/1.1\r\nHost: x\r\n", RequestState::kHeadIncomplete, 0},
      {"a head without a body", get, RequestState::kComplete, get.size()},
      {"a head and the next request's start", get + "GET", RequestState::kComplete, get.size()},
      {"a head longer than the limit", "GET /" + std::string(kMaxHead, 'a'),
       RequestState::kHeadTooLarge, 0},
      {"a body not all there", post + "abc", RequestState::kBodyIncomplete, 0},
      {"a body all there", post + "abcdeGET", RequestState::kComplete, post.size() + 5},
      {"a length over the limit", "POST /p HTTP/1.1\r\nContent-Length: 101\r\n\r\n",
       RequestState::kBodyOverLimit, 0},
      {"a negative length", "POST /p HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
       RequestState::kBodyOverLimit, 0},
      {"a length that is no number", "POST /p HTTP/1.1\r\nContent-Length: x\r\n\r\nGET",
       RequestState::kComplete, 39},
      {"the first of two lengths", "POST /p HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 50\r\n\r\nab",
       RequestState::kComplete, 60},
      {"chunks, the length ignored", chunked + "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\n\r\nGET",
       RequestState::kComplete, chunked.size() + 26},
      {"chunks with a trailer", chunked + "1\r\na\r\n0\r\nX-Sum: 1\r\n\r\n", RequestState::kComplete,
       chunked.size() + 21},
      {"chunks not all there", chunked + "3\r\nabc\r\n0\r\n", RequestState::kBodyIncomplete, 0},
      {"chunks over the limit", chunked + "50\r\n" + std::string(80, 'a') + "\r\n50\r\n",
       RequestState::kBodyOverLimit, 0},
      {"a chunk size that is no number", chunked + "zz\r\n", RequestState::kMalformed, 0},
      {"a chunk without its line end", chunked + "1\r\nabc", RequestState::kMalformed, 0},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    RequestExtent extent;
    MeasureRequest(row.bytes, kMaxHead, kMaxBody, extent);
    EXPECT_EQ(extent.state, row.state);
    if (row.state == RequestState::kComplete) {
      EXPECT_EQ(extent.end, row.end);
    }
  }
}

// A request that arrives a byte at a time is complete at its last byte and not
// before, wherever the reads split its head, its chunks and their line ends.
TEST(RequestExtent, ResumesWhereTheLastReadStopped) {
  // Chunk size 10 is 16 bytes of data, and the trailer line must be read before the request can
  // end.
  for (const std::string& request :
       {std::string("POST /p HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\nabc"),
        std::string("POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "3\r\nabc\r\n10\r\n0123456789abcdef\r\n0\r\nA: b\r\n\r\n")}) {
    SCOPED_TRACE(request);
    RequestExtent extent;
    for (size_t length = 1; length < request.size(); ++length) {
      // The same extent goes into every call, each time with all bytes from the start. No prefix
      // may look complete or malformed, even one cut inside a CRLF or a chunk size.
      MeasureRequest(std::string_view(request).substr(0, length), kMaxHead, kMaxBody, extent);
      ASSERT_NE(extent.state, RequestState::kComplete) << length;
      ASSERT_NE(extent.state, RequestState::kMalformed) << length;
    }
    MeasureRequest(request, kMaxHead, kMaxBody, extent);
    EXPECT_EQ(extent.state, RequestState::kComplete);
    EXPECT_EQ(extent.end, request.size());
  }
}

TEST(RequestExtent, AContinueIsExpectedOnlyForABodyToCome) {
  const struct {
    const char* name;
    std::string bytes;
    bool expects;
  } kCases[] = {
      {"a body to come", "POST / HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 3\r\n\r\n", true},
      {"no body", "POST / HTTP/1.1\r\nExpect: 100-continue\r\n\r\n", false},
      {"a body over the limit", "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 900\r\n\r\n",
       false},
      {"no expectation", "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\n", false},
  };
  // Expect matches whatever its letter case. A continue is expected only when a body within the
  // limit is still to come; a 900-byte length gets none.
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    RequestExtent extent;
    MeasureRequest(row.bytes, kMaxHead, kMaxBody, extent);
    EXPECT_EQ(extent.expects_continue, row.expects);
  }
}

}  // namespace
}  // namespace MRTTAV::platform
