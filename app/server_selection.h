// Server selection: which message server a run talks to, handed to the framework as
// "MessageServerURL" under HKEY_LOCAL_MACHINE\SOFTWARE\Mirat\Inboxer.
//
// A URL given with -r is for this run only: the value it replaces is written back
// when the selection ends. A server chosen by type (-t, or Production by default)
// replaces the value for good. With both, -r wins. When no previous value exists
// (or it is empty) the -r URL stays after the run.
#pragma once

#include <optional>

#include "app/command_line.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// The URL the command line selects: the -r URL when given, else the URL of the
// server type.
WStringEx SelectedServerUrl(const WAppCommandLineInfo& info);

class ScopedServerSelection {
 public:
  // Writes the selected URL into the registry, first keeping the value it replaces
  // when the URL came from -r. A registry that cannot be written changes nothing and
  // is not reported: the framework then uses whatever URL it finds.
  explicit ScopedServerSelection(const WAppCommandLineInfo& info);
  // Writes the kept value back, if one was kept.
  ~ScopedServerSelection();
  ScopedServerSelection(const ScopedServerSelection&) = delete;
  ScopedServerSelection& operator=(const ScopedServerSelection&) = delete;

  const WStringEx& selected_url() const { return selected_url_; }
  // The value to write back at the end, if any.
  const std::optional<WStringEx>& saved_url() const { return saved_url_; }

 private:
  WStringEx selected_url_;
  std::optional<WStringEx> saved_url_;
};

}  // namespace MRTTAV
