/*
 * Writes the transport's log lines: one-line failures at level 0, and unexpected response bodies
 * gathered by ResponseBodyLog and logged at level 4 in pieces of kLogChunkBytes.
 */
#include "framework/transport/transfer_log.h"

#include <algorithm>

#include "tav/logger.h"
#include "tav/platform/text.h"
#include "framework/transport/transport_constants.h"

namespace MRTTAV {
namespace {

constexpr int kRawServerTextLevel = 4;

}  // namespace

void LogTransferFailure(std::string_view error, const WStringEx& url) {
  WStringEx line = platform::NarrowToWide(error);
  line += kFailureUrlSeparator;
  line += url;
  CTAVLogger::Log(line, 0);
}

// The level is read once here; a change while the object lives does not switch it.
ResponseBodyLog::ResponseBodyLog()
    : enabled_(CTAVLogger::GetLoggingLevel() >= kRawServerTextLevel) {}

ResponseBodyLog::~ResponseBodyLog() { Flush(); }

void ResponseBodyLog::Add(std::string_view bytes) {
  if (!enabled_) return;
  // 25000 bytes, added at once or in parts, give pieces of 10239 and 10239 here and 4522 at Flush
  // or destruction.
  while (!bytes.empty()) {
    size_t room = kLogChunkBytes - pending_.size();
    size_t take = std::min(room, bytes.size());
    pending_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (pending_.size() == kLogChunkBytes) Flush();
  }
}

void ResponseBodyLog::Flush() {
  if (pending_.empty()) return;
  CTAVLogger::Log(platform::NarrowToWide(pending_), kRawServerTextLevel);
  pending_.clear();
}

}  // namespace MRTTAV
