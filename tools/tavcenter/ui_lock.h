// The framework's windows are used as on a desktop, from its one UI thread: one
// call into the framework at a time, whichever thread of tavcenter makes it (a
// bridge call, a page command). A thread that waits for the person (a question,
// a modal dialog) lets the others in meanwhile and takes its turn back after, as
// a modal loop does on a desktop; so a modal dialog opened by a bridge call or a
// command does not shut out the calls of its own page.
#pragma once

#include "tav/platform/mutex.h"
#include "tav/thread_annotations.h"

namespace MRTTAV::tavcenter {

// The one lock of the framework's calls in this process.
platform::Mutex& UiMutex();

// Holds the UI lock for its lifetime (not again on a thread that holds it).
class UiTurn {
 public:
  UiTurn();
  ~UiTurn();
  UiTurn(const UiTurn&) = delete;
  UiTurn& operator=(const UiTurn&) = delete;

 private:
  bool taken_ = false;
};

// For the lifetime of a wait for the person: the UI lock is let go when this
// thread holds it, and taken back at the end.
class UiWait {
 public:
  UiWait();
  ~UiWait();
  UiWait(const UiWait&) = delete;
  UiWait& operator=(const UiWait&) = delete;

 private:
  bool let_go_ = false;
};

}  // namespace MRTTAV::tavcenter
