// The framework's own message boxes: a text with only an OK button, which nobody
// has to press (a response that failed its schema, a retrieval whose saved state
// may be lost). Rooms below the facade show them here; the host's UI shows them:
// the facade hands in the host's window service (IMessagingSystem::SetPageHost),
// and a host without a UI, such as the console, has them on standard error.
#pragma once

#include <functional>

#include "tav/wstring_ex.h"

namespace MRTTAV {

using MessageBoxShower = std::function<void(const WStringEx& text)>;

// `shower` shows the framework's message boxes from now on; an empty one gives
// them back to standard error. Waits for a box being shown to finish, so that a
// host may go once its shower is replaced.
void SetMessageBoxShower(MessageBoxShower shower);

// Logs `text` at level 0 and shows it.
void ShowMessageBox(const WStringEx& text);

// How a host without a UI shows one: the text and a line feed on standard error,
// in the narrow encoding.
void WriteMessageBoxToStandardError(const WStringEx& text);

}  // namespace MRTTAV
