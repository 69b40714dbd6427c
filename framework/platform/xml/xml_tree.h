// The libxml2 tree under the handles: finding an element's attributes, and
// changing the tree. Nodes enter a tree in one place (InsertNode) and leave it in
// one place (Detach), so the bookkeeping of removed nodes, namespace declarations
// and document order stays together.
#pragma once

#include <string>
#include <string_view>

#include "framework/platform/xml/xml_document_state.h"

namespace MRTTAV::platform::xml {

// "prefix:name" of an element or attribute, as written.
std::string QualifiedName(const xmlNode* node);
// An element's attribute by its qualified name as written; null when missing.
xmlAttrPtr FindAttribute(const xmlNode* element, std::string_view qname);

// The one place where nodes enter a tree: `child` (copied first when it belongs to
// another document) is inserted into `parent` before `before` (appended when null);
// an attribute is set on the element. `replacing` is a child about to be removed (a
// root element may be replaced by another). Null when the change is not allowed.
Node InsertNode(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before, xmlNodePtr replacing);
// Links `child`, outside any tree, as the last child of `parent`.
void AppendLinked(xmlNodePtr parent, xmlNodePtr child);
// Takes a node out of the tree; its document keeps it until released.
void Detach(xmlNodePtr node);
// A node about to get a parent leaves its tree or its document's removed nodes.
void Attach(xmlNodePtr node);
// A prefixed declaration of `ns`'s URI in scope at `element`, declared on it
// when there is none (under a fresh prefix when its own is taken).
xmlNsPtr NamespaceInScope(xmlNodePtr element, xmlNsPtr ns);
// Replaces the value of an attribute (its ID registration follows it).
void SetAttributeValue(xmlAttrPtr attr, const std::string& value);

}  // namespace MRTTAV::platform::xml
