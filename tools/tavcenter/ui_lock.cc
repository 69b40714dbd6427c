#include "tools/tavcenter/ui_lock.h"

namespace MRTTAV::tavcenter {
namespace {

// Whether this thread has the UI lock: the turn is taken in one function and let
// go in another, which the lock analysis cannot follow.
thread_local bool t_has_turn = false;

}  // namespace

platform::Mutex& UiMutex() {
  static platform::Mutex mutex;
  return mutex;
}

UiTurn::UiTurn() NO_THREAD_SAFETY_ANALYSIS {
  if (t_has_turn) return;
  UiMutex().Lock();
  t_has_turn = taken_ = true;
}

UiTurn::~UiTurn() NO_THREAD_SAFETY_ANALYSIS {
  if (!taken_) return;
  t_has_turn = false;
  UiMutex().Unlock();
}

UiWait::UiWait() NO_THREAD_SAFETY_ANALYSIS {
  if (!t_has_turn) return;
  t_has_turn = false;
  let_go_ = true;
  UiMutex().Unlock();
}

UiWait::~UiWait() NO_THREAD_SAFETY_ANALYSIS {
  if (!let_go_) return;
  UiMutex().Lock();
  t_has_turn = true;
}

}  // namespace MRTTAV::tavcenter
