/*
 * Finds where one HTTP request ends in a buffer that grows between calls, without rescanning what
 * earlier calls already settled. MeasureRequest first looks for the empty line that ends the head,
 * then reads the framing headers through ReadBodyHeaders. From them it either fixes `end` from
 * Content-Length or leaves the body to MeasureChunks, which walks size lines, chunk data and
 * trailer lines. All progress is kept in the caller's RequestExtent, so each call must get the
 * same request's bytes from their start, only longer.
 */
#include "support/request_extent.h"

#include <cstdlib>
#include <string>

namespace MRTTAV::platform {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeadEnd = "\r\n\r\n";
// A chunk's size line or a trailer line longer than this is no chunked body.
constexpr size_t kMaxChunkLine = 4096;

// Only ASCII letters are lowered, so header names compare the same under any locale.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The framing facts of one head; `has_length` tells a missing Content-Length from a zero one.
struct BodyHeaders {
  bool has_length = false;
  unsigned long long length = 0;
  bool chunked = false;
  bool expects_continue = false;
};

// The header lines that say whether a body follows and how long it is. The
// first of each counts, as in the server library that parses the request later.
BodyHeaders ReadBodyHeaders(std::string_view head) {
  BodyHeaders found;
  bool seen_encoding = false;
  bool seen_expect = false;
  // The loop stops when the CRLF found is the last two bytes. The caller passes the head up to the
  // last header line's CRLF, so the empty line is never read as a header.
  size_t at = head.find(kLineEnd);  // past the request line
  while (at != std::string_view::npos && at + kLineEnd.size() < head.size()) {
    at += kLineEnd.size();
    const size_t line_end = head.find(kLineEnd, at);
    const std::string_view line =
        head.substr(at, line_end == std::string_view::npos ? std::string_view::npos : line_end - at);
    at = line_end;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trimmed(line.substr(colon + 1));
    if (!found.has_length && EqualsIgnoringCase(name, "Content-Length")) {
      found.has_length = true;
      // strtoull skips nothing that matters here and stops at the first non-digit: "12abc" gives
      // 12, "abc" gives 0, and an overflowing value gives ULLONG_MAX, which is always over the
      // body limit.
      found.length = std::strtoull(std::string(value).c_str(), nullptr, 10);
    } else if (!seen_encoding && EqualsIgnoringCase(name, "Transfer-Encoding")) {
      seen_encoding = true;
      // Only a value equal to "chunked", ignoring case, sets the flag; any other value leaves the
      // body measured by Content-Length.
      found.chunked = EqualsIgnoringCase(value, "chunked");
    } else if (!seen_expect && EqualsIgnoringCase(name, "Expect")) {
      seen_expect = true;
      found.expects_continue = EqualsIgnoringCase(value, "100-continue");
    }
  }
  return found;
}

// The value of a chunk's size line ("1a", "1a;name=value"); false when it is none.
bool ChunkSize(std::string_view line, size_t max, size_t* size) {
  // Reads leading hex digits and stops at the first other character, so "1a;name=value" gives 26.
  // Stopping once the value passes `max` makes the caller see it as over the limit.
  size_t value = 0;
  size_t digits = 0;
  for (char c : line) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) break;
    value = value * 16 + static_cast<size_t>(digit);
    ++digits;
    if (value > max) break;  // over the limit already: the rest does not matter
  }
  *size = value;
  return digits > 0;
}

// Walks the chunks from where the last call stopped.
void MeasureChunks(std::string_view bytes, size_t max_body, RequestExtent& extent) {
  while (true) {
    const size_t line_end = bytes.find(kLineEnd, extent.chunk_at);
    if (line_end == std::string_view::npos) {
      // No line end yet: wait for more bytes, unless more than kMaxChunkLine bytes have come after
      // the line's start.
      if (bytes.size() - extent.chunk_at > kMaxChunkLine) extent.state = RequestState::kMalformed;
      return;
    }
    const std::string_view line = bytes.substr(extent.chunk_at, line_end - extent.chunk_at);
    // Trailer lines are skipped whatever they hold. The empty line ends the body, and `end` points
    // just past it.
    if (extent.in_trailer) {
      extent.chunk_at = line_end + kLineEnd.size();
      if (line.empty()) {
        extent.end = extent.chunk_at;
        extent.state = RequestState::kComplete;
        return;
      }
      continue;
    }
    size_t size = 0;
    if (!ChunkSize(line, max_body, &size)) {
      extent.state = RequestState::kMalformed;
      return;
    }
    if (size == 0) {
      extent.in_trailer = true;
      extent.chunk_at = line_end + kLineEnd.size();
      continue;
    }
    // Written as a subtraction so that `chunk_total + size` cannot overflow; `chunk_total` never
    // exceeds `max_body`. With a limit of 100 and 90 bytes read, a chunk of 11 is over the limit.
    if (size > max_body - extent.chunk_total) {
      extent.state = RequestState::kBodyOverLimit;
      return;
    }
    const size_t data = line_end + kLineEnd.size();
    // `chunk_at` stays on this size line, so the next call parses it again once more bytes have
    // come.
    if (bytes.size() < data + size + kLineEnd.size()) return;  // the chunk is not all there
    if (bytes.substr(data + size, kLineEnd.size()) != kLineEnd) {
      extent.state = RequestState::kMalformed;
      return;
    }
    extent.chunk_total += size;
    extent.chunk_at = data + size + kLineEnd.size();
  }
}

}  // namespace

void MeasureRequest(std::string_view bytes, size_t max_head, size_t max_body,
                    RequestExtent& extent) {
  if (extent.state == RequestState::kHeadIncomplete) {
    // Resume a little before the last stop: the empty line may straddle two reads.
    const size_t from = extent.scanned >= kHeadEnd.size() ? extent.scanned - kHeadEnd.size() + 1 : 0;
    const size_t found = bytes.find(kHeadEnd, from);
    if (found == std::string_view::npos) {
      extent.scanned = bytes.size();
      // Without the empty line, every byte received counts against the head limit.
      if (bytes.size() > max_head) extent.state = RequestState::kHeadTooLarge;
      return;
    }
    if (found > max_head) {
      extent.state = RequestState::kHeadTooLarge;
      return;
    }
    extent.head_end = found + kHeadEnd.size();
    const BodyHeaders headers = ReadBodyHeaders(bytes.substr(0, found + kLineEnd.size()));
    extent.chunked = headers.chunked;
    extent.expects_continue = headers.expects_continue;
    // Chunked framing comes before any Content-Length.
    if (headers.chunked) {
      extent.chunk_at = extent.head_end;
    } else if (headers.has_length && headers.length > max_body) {
      // `end` stops at the head, and 100-continue is not sent, so the client is not asked for a
      // body that will not be waited for.
      extent.end = extent.head_end;
      extent.expects_continue = false;
      extent.state = RequestState::kBodyOverLimit;
      return;
    } else {
      extent.end = extent.head_end + static_cast<size_t>(headers.has_length ? headers.length : 0);
      if (extent.end == extent.head_end) extent.expects_continue = false;
    }
    // Falls through to the body check below in the same call, so a request that came in one read
    // completes at once.
    extent.state = RequestState::kBodyIncomplete;
  }
  if (extent.state != RequestState::kBodyIncomplete) return;
  if (extent.chunked) {
    MeasureChunks(bytes, max_body, extent);
  } else if (bytes.size() >= extent.end) {
    extent.state = RequestState::kComplete;
  }
}

}  // namespace MRTTAV::platform
