// Writing a document's tree as text, into a string or straight into a file.
#pragma once

#include <string>

#include "framework/platform/xml/xml_state.h"

namespace MRTTAV::platform::xml {

// The declaration <?xml version="1.0" encoding="utf-8"?> when the document has
// one, then each top-level node followed by a line feed; elements indented where
// they hold no text when `indent`.
std::string SerializeDocument(const Document::State& state, bool indent);
// The same, indented, written to the file at the on-disk path `native_path` as it
// is made (beside it, then renamed over it). False when it cannot be written.
bool SaveDocument(const Document::State& state, const std::string& native_path);
// One node as UTF-8 text, without declaration.
std::string SerializeNode(xmlNodePtr node, bool indent);

}  // namespace MRTTAV::platform::xml
