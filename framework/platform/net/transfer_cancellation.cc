/*
 * Each thread's watched token sits in a thread-local pointer; each scope saves the pointer it
 * replaces and restores it on destruction, so nested scopes unwind innermost first.
 */
#include "framework/platform/net/transfer_cancellation.h"

namespace MRTTAV::platform {
namespace {

thread_local const TransferCancellation* current_token = nullptr;

}  // namespace

ScopedTransferCancellation::ScopedTransferCancellation(const TransferCancellation& token)
    : previous_(current_token) {
  current_token = &token;
}

ScopedTransferCancellation::~ScopedTransferCancellation() { current_token = previous_; }

bool IsCurrentTransferCancelled() {
  return current_token != nullptr && current_token->IsCancelled();
}

const TransferCancellation* CurrentTransferCancellation() { return current_token; }

}  // namespace MRTTAV::platform
