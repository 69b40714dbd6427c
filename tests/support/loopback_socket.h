// A listening TCP socket on 127.0.0.1 with an ephemeral port, for the test servers.
#pragma once

namespace MRTTAV::testing {

// The socket (close-on-exec), or -1; `port` receives the port it listens on.
int ListenOnLoopback(int backlog, int* port);

}  // namespace MRTTAV::testing
