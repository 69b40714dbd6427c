// Server selection: which message server a run talks to, handed to the framework as
// "MessageServerURL" under HKEY_LOCAL_MACHINE\SOFTWARE\Mirat\Inboxer.
//
// A URL given with -r is for this run only: the value it replaces is written back
// when the selection ends. A server chosen by type (-t, or Production by default)
// replaces the value for good. With both, -r wins. When no previous value exists
// (or it is empty) the -r URL stays after the run.
//
// The value a -r URL replaces is first kept in the registry beside it
// ("MessageServerURL.inboxer-previous"), so that a run killed before it could put
// the value back leaves it where the next run finds it: every run starts by putting
// such a kept value back, unless another Inboxer is running (its own run will). A
// run holds the selection lock from its start to its end when no other Inboxer
// does: that tells the next one whether a kept value belongs to a live run.
//
// A run must never talk to another server than the one selected: when the selection
// cannot be written, or does not read back as written, the selection fails and the
// run must not go on.
#pragma once

#include <optional>

#include "app/command_line.h"
#include "tav/platform/named_lock.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// The URL the command line selects: the -r URL when given, else the URL of the
// server type.
WStringEx SelectedServerUrl(const WAppCommandLineInfo& info);

class ScopedServerSelection {
 public:
  // Puts back what a killed run kept, then writes the selected URL into the
  // registry, first keeping the value it replaces when the URL came from -r. See
  // ok() for the outcome.
  explicit ScopedServerSelection(const WAppCommandLineInfo& info);
  // Writes the kept value back, if this selection kept one, and forgets it.
  ~ScopedServerSelection();
  ScopedServerSelection(const ScopedServerSelection&) = delete;
  ScopedServerSelection& operator=(const ScopedServerSelection&) = delete;

  // True when the registry holds the selected URL as the framework reads it (read
  // back after writing; a URL of kTextCapacity characters or more never is), and a
  // replaced value, when there was one, is kept.
  bool ok() const { return ok_; }
  const WStringEx& selected_url() const { return selected_url_; }
  // The value to write back at the end, if any.
  const std::optional<WStringEx>& saved_url() const { return saved_url_; }

 private:
  bool KeepPrevious();
  bool Write();

  WStringEx selected_url_;
  std::optional<WStringEx> saved_url_;
  bool ok_ = false;
  platform::NamedLock lock_;
};

// Puts a value kept by a killed -r run back into "MessageServerURL" and forgets it.
// Only for a caller that holds the selection lock.
void RestoreKeptServerUrl();

}  // namespace MRTTAV
