// The tavserver program as functions, so that tests run its parts in-process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace MRTTAV::tavserver {

// Runs tavserver with main()'s arguments: reads the command line (a wrong one
// prints the error and the usage on standard error and returns 1; --help prints
// the usage and returns 0), checks the catalog (each problem found goes to
// standard error; the server starts anyway), starts the server (a record folder
// that cannot be made or an address that cannot be bound returns 1), prints
// "listening on http://ADDR:PORT" on standard output and flushes it, then serves
// until SIGINT or SIGTERM and returns 0. SIGHUP reloads the catalog (checking it
// again) while requests go on.
//
// Must be called before the process starts any thread: it blocks SIGINT and
// SIGTERM so that only its own wait receives them.
int TavserverMain(int argc, char** argv);

}  // namespace MRTTAV::tavserver
