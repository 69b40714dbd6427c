// Cancelling network transfers from another thread.
//
// A transfer cannot be interrupted from outside while it blocks in the HTTP client
// or in a TCP connect, and a thread that is stuck there cannot simply be killed on
// this platform. So every network operation of the framework (the HTTP exchanges
// and the connectivity probes) watches a cancellation token:
//
//   TransferCancellation token;                 // owned by the controlling object
//   // on the worker thread, around everything it does:
//   ScopedTransferCancellation watch(token);
//   ... PostRequest(...), DownloadFile(...), IsInternetConnected(...) ...
//   // on any other thread, to stop the worker's transfers:
//   token.Cancel();
//
// While a ScopedTransferCancellation is alive on a thread, every transfer that
// thread runs observes its token: a transfer in progress stops within about one
// second of Cancel() (the HTTP client checks at least once a second, the TCP probe
// every 100 ms), and a transfer started after Cancel() fails at once without
// touching the network. A cancelled operation reports failure as any other
// network failure does. The token stays cancelled until Reset().
//
// The token is not owned by the scope: it must outlive every scope that watches
// it. Scopes nest; the innermost one applies. Threads without a scope are never
// cancelled.
#pragma once

#include <atomic>

namespace MRTTAV::platform {

class TransferCancellation {
 public:
  TransferCancellation() = default;
  TransferCancellation(const TransferCancellation&) = delete;
  TransferCancellation& operator=(const TransferCancellation&) = delete;

  // Safe from any thread.
  void Cancel() { cancelled_.store(true, std::memory_order_release); }
  void Reset() { cancelled_.store(false, std::memory_order_release); }
  bool IsCancelled() const { return cancelled_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> cancelled_{false};
};

// Makes the calling thread's transfers watch `token` for the scope's lifetime.
class ScopedTransferCancellation {
 public:
  explicit ScopedTransferCancellation(const TransferCancellation& token);
  ~ScopedTransferCancellation();
  ScopedTransferCancellation(const ScopedTransferCancellation&) = delete;
  ScopedTransferCancellation& operator=(const ScopedTransferCancellation&) = delete;

 private:
  const TransferCancellation* previous_;
};

// True when the calling thread watches a token and that token is cancelled.
bool IsCurrentTransferCancelled();

// The token the calling thread watches (null: none), for a thread that works on
// its behalf to watch it too.
const TransferCancellation* CurrentTransferCancellation();

}  // namespace MRTTAV::platform
