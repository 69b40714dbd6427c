// ITAVCore: the product context handle, the framework's picture of the one installed
// product on whose behalf messages are retrieved (identity, folders, registry key,
// launch counts, policies). A host never creates one itself: the messaging system's
// CreateCore returns it, and the message-data object that created it owns it and
// releases it at shutdown. Hosts must not delete it.
//
// Every operation speaks for the main product. Before the context was created
// successfully (which a host never sees) each one does nothing and answers false,
// 0 or an empty text. No operation throws.
#pragma once

#include <cstddef>

#include "tav/override_data.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// What the host product says about showing user interface now. Push popups are
// held back while it suppresses the UI of their phase (either answer suffices) or,
// at launch, while the product is in a mode that blocks UI at launch; push bubbles
// do not ask. All false until the host sets them.
struct HostUiState {
  bool ui_suppressed = false;  // no UI now, whatever the phase
  // No UI in a phase: launch (0), exit (1), any other time (2).
  bool phase_ui_suppressed[3] = {false, false, false};
  bool launch_ui_blocked = false;  // a mode that blocks UI at launch (phase 0 only)

  bool SuppressesPopups(int phase) const {
    const bool in_phase = phase >= 0 && phase < 3 && phase_ui_suppressed[phase];
    return ui_suppressed || in_phase || (phase == 0 && launch_ui_blocked);
  }
};

class ITAVCore {
 public:
  // Copies `data` into the context and activates it: from then on every value the
  // context derives from license, source or language uses the copy (request tokens,
  // the message cache folders). The caller keeps its own object. There is no way
  // back to the stored values for the rest of the context's life.
  virtual void SetOverrideData(const WOverideData& data) = 0;
  // The product's language code, kept lower-cased; the message cache folders
  // follow it.
  virtual void SetLanguageCode(const WStringEx& code) = 0;
  // The product's title (token ProductTitle).
  virtual void SetProductTitle(const WStringEx& title) = 0;
  // Counts one use of a feature (free text) for the next feature usage report.
  virtual void TrackFeatureUsage(const WStringEx& feature_id) = 0;
  // The effective message policy of `type`. `size` in and out, in characters:
  // with no buffer true and the value's length; when the value is shorter than
  // `size` it is copied with its terminator, true; otherwise false. `size` ends as
  // the value's length. A policy nobody set reads as an empty value.
  virtual bool GetPolicy(const WStringEx& type, wchar_t* value, size_t& size) = 0;
  // Writes a policy to the current user's policy file, or with `from_server` to
  // the all-users one. True when saved.
  virtual bool SetPolicy(const WStringEx& type, const WStringEx& value, bool from_server) = 0;
  // The product's launch counter plus 1 (1 when it never counted).
  virtual int GetLaunchCount() = 0;
  // Counts one launch, or with `reset` starts again from 0.
  virtual void SetLaunchCount(bool reset) = 0;
  // A server data item of the product; an empty value deletes it.
  virtual void SetServerDataValue(const WStringEx& name, const WStringEx& value) = 0;
  // `text` with its tokens ("<License>", "<LangCode>", ...) replaced by the
  // product's values; values are inserted as they are, unescaped.
  virtual WStringEx ReplaceTokens(const WStringEx& text) = 0;
  // Replaces the host product's answers about showing UI now (HostUiState).
  virtual void SetHostUiState(const HostUiState& state) = 0;

 protected:
  // Owned by the message-data object; never deleted through this interface.
  virtual ~ITAVCore() = default;
};

}  // namespace MRTTAV
