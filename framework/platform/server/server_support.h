// What a server program needs from the system: a listening socket that is its
// own, the stop signals (SIGINT, SIGTERM) taken as ordinary events by one waiting
// thread instead of interrupting whatever runs, and a way to end the connections
// it accepted, so that worker threads waiting on idle kept-alive connections
// return at once.
#pragma once

#include <cstdint>
#include <optional>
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

// Blocks SIGHUP as well, for a server that reloads on it: call it, like
// BlockStopSignals, before any thread exists. False when the mask cannot be set.
bool BlockReloadSignal();
// Waits until SIGINT, SIGTERM or SIGHUP arrives and returns its number; -1 when the
// wait cannot be made. IsReloadSignal tells SIGHUP from the stop signals.
int WaitForStopOrReloadSignal();
bool IsReloadSignal(int signal_number);

// Sends SIGTERM to this process, which ends a WaitForStopSignal: how a server
// thread that fails on its own wakes the waiting main thread.
void RequestStop();

// Shuts down (both directions, the descriptor stays open) every TCP connection of
// this process whose local port is `port`, that is every connection a server
// listening there accepted. A thread blocked reading one of them wakes with end of
// file. Connections this process opened to that port as a client are not touched.
void ShutDownAcceptedConnections(int port);

// The user who owns the other end of a TCP connection this machine made to
// itself: a server that accepted a connection at `local_address`:`local_port`
// from `peer_address`:`peer_port` (numeric addresses, IPv4 or IPv6, as a server
// library reports them) learns who opened the client's socket, the one with the
// peer's address as its own and ours as its remote one. The kernel's socket
// diagnostics (netlink, as ss(8) asks them) look that one socket up; only when
// they cannot be asked are the socket tables (/proc/net/tcp and /proc/net/tcp6)
// read whole. Nothing when there is no such live socket: the peer is on another
// machine or in another network namespace, or has closed its socket already (one
// the kernel still finishes belongs to nobody), or neither source can be read.
std::optional<uint32_t> LoopbackPeerUid(const std::string& local_address, int local_port,
                                        const std::string& peer_address, int peer_port);
// The same from the socket tables alone.
std::optional<uint32_t> LoopbackPeerUidFromTables(const std::string& local_address,
                                                  int local_port,
                                                  const std::string& peer_address,
                                                  int peer_port);

// The effective user id of this process: the owner of the sockets it makes.
uint32_t EffectiveUserId();

}  // namespace MRTTAV::platform
