// The message servers a build talks to. Their URLs are configuration of the build
// (CMake cache variables TAV_PRODUCTION_URL, TAV_STAGING_URL, TAV_DEV_URL), each
// "http://" + host + "/servlet/MessageCenterServer". The Production URL is also the
// default wherever no URL is configured.
#pragma once

#include <cstdint>

#include "tav/wstring_ex.h"

namespace MRTTAV {

// The server types the console's -t switch selects, with their command-line numbers.
enum MessageServerType : int32_t {
  kProductionServer = 0,
  kStagingServer = 1,
  kDevServer = 2,
};

// The URL of a server type; any number that is not a known type gives Staging, as
// an unknown -t value does.
WStringEx MessageServerUrl(int32_t server_type);
// The Production URL: the default wherever no URL is configured.
WStringEx DefaultMessageServerUrl();

}  // namespace MRTTAV
