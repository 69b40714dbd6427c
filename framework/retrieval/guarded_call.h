// GuardedCall: the message-data object's rule that no operation throws, in one
// place: the operation's answer, or `nothing` when it threw (memory running out).
#pragma once

namespace MRTTAV {

template <typename Result, typename Query>
Result GuardedCall(Result nothing, Query query) {
  try {
    return query();
  } catch (...) {
    return nothing;
  }
}

}  // namespace MRTTAV
