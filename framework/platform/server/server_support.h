// What a server program needs from the system: a listening socket that is its
// own, the stop signals (SIGINT, SIGTERM) taken as ordinary events by one waiting
// thread instead of interrupting whatever runs, and a way to end the connections
// it accepted, so that worker threads waiting on idle kept-alive connections
// return at once.
#pragma once

#include <string>

namespace MRTTAV::platform {

// Options for a listening socket before it is bound: the address may be reused
// at once after an earlier server ended (SO_REUSEADDR), but never shared with
// another server that listens on it now (no SO_REUSEPORT), so that a second
// server on a busy port fails to bind. False when an option cannot be set.
bool SetListenerSocketOptions(int socket);

// Blocks SIGINT and SIGTERM in the calling thread; threads it starts afterwards
// inherit the mask. Call it first thing in main(), before any thread exists, so
// that the signals reach only WaitForStopSignal. False when the mask cannot be set.
bool BlockStopSignals();

// Waits until SIGINT or SIGTERM arrives (both blocked by BlockStopSignals) and
// returns its number; -1 when the wait cannot be made.
int WaitForStopSignal();

// Sends SIGTERM to this process, which ends a WaitForStopSignal: how a server
// thread that fails on its own wakes the waiting main thread.
void RequestStop();

// Shuts down (both directions, the descriptor stays open) every TCP connection of
// this process whose local port is `port`, that is every connection a server
// listening there accepted. A thread blocked reading one of them wakes with end of
// file. Connections this process opened to that port as a client are not touched.
void ShutDownAcceptedConnections(int port);

}  // namespace MRTTAV::platform
