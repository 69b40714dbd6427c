// Moving a subtree into another document without copying it. The nodes keep
// their memory; what ties them to their old document is redone: the document
// pointers, the names and short texts that live in the old document's dictionary,
// ID attributes, declarations of namespaces made above the subtree, and the
// numbers XPath sorts by.
#pragma once

#include "framework/platform/xml/xml_document_state.h"

namespace MRTTAV::platform::xml {

// Moves `top` with everything below it into `target`'s document, outside its tree;
// true also when it is `target`'s already. False, and nothing changes, for a null
// node, an attribute or document node, a node of no document of this layer, or a
// subtree holding entity references.
bool AdoptSubtree(Document::State& target, xmlNodePtr top);

}  // namespace MRTTAV::platform::xml
