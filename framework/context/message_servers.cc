/*
 * Maps a server type to its message server URL, converting the build-time UTF-8 URL macros into
 * wide text.
 */
#include "tav/message_servers.h"

#include "tav/platform/text.h"

namespace MRTTAV {

WStringEx MessageServerUrl(int32_t server_type) {
  switch (server_type) {
    case kProductionServer:
      return platform::Utf8ToWide(TAV_PRODUCTION_URL);
    case kDevServer:
      return platform::Utf8ToWide(TAV_DEV_URL);
    // Any unknown type falls through to the staging URL.
    case kStagingServer:
    default:
      return platform::Utf8ToWide(TAV_STAGING_URL);
  }
}

WStringEx DefaultMessageServerUrl() { return MessageServerUrl(kProductionServer); }

}  // namespace MRTTAV
