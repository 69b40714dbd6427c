#include "framework/platform/xml/xml_subtree_move.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "framework/platform/xml/xml_tree.h"

namespace MRTTAV::platform::xml {
namespace {

// Calls `visit` for `top` and every node below it (attributes excepted), in
// document order. `visit` may change the node's fields but not the tree.
template <typename Visit>
void ForEachInSubtree(xmlNodePtr top, Visit visit) {
  xmlNodePtr current = top;
  while (current != nullptr) {
    visit(current);
    if (current->type == XML_ELEMENT_NODE && current->children != nullptr) {
      current = current->children;
      continue;
    }
    while (current != top && current->next == nullptr) current = current->parent;
    if (current == top) break;
    current = current->next;
  }
}

bool IsMovableKind(xmlElementType type) {
  switch (type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return true;
    default:
      return false;  // entity references point into their document's DTD
  }
}

bool IsMovableSubtree(xmlNodePtr top) {
  bool movable = true;
  ForEachInSubtree(top, [&](xmlNodePtr node) { movable = movable && IsMovableKind(node->type); });
  return movable;
}

// Gives the subtree its own declarations of the namespaces it uses but that
// are declared above it, on its top element, as a deep copy does.
class NamespaceLocalizer {
 public:
  NamespaceLocalizer(xmlNodePtr top, xmlDocPtr target) : top_(top), target_(target) {}

  // Run after the top has left its tree and before the nodes change documents.
  void Localize(xmlNodePtr node) {
    if (node->type != XML_ELEMENT_NODE) return;
    if (node->ns != nullptr) node->ns = Local(node, node->ns);
    for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
      if (attr->ns != nullptr) attr->ns = Local(node, attr->ns);
    }
  }

 private:
  // Whether `ns` is declared on `element` or an ancestor of it within the subtree.
  bool DeclaredWithin(xmlNodePtr element, xmlNsPtr ns) const {
    for (xmlNodePtr node = element; node != nullptr; node = node->parent) {
      for (xmlNsPtr declared = node->nsDef; declared != nullptr; declared = declared->next) {
        if (declared == ns) return true;
      }
      if (node == top_) break;
    }
    return false;
  }

  xmlNsPtr Local(xmlNodePtr element, xmlNsPtr ns) {
    if (DeclaredWithin(element, ns)) return ns;
    if (xmlStrEqual(ns->prefix, BAD_CAST "xml")) {
      return xmlSearchNs(target_, reinterpret_cast<xmlNodePtr>(target_), BAD_CAST "xml");
    }
    for (const auto& [outer, local] : declared_) {
      if (outer == ns) return local;
    }
    xmlNsPtr local = top_->type == XML_ELEMENT_NODE ? xmlNewNs(top_, ns->href, ns->prefix) : nullptr;
    if (local == nullptr) local = NamespaceInScope(top_, ns);
    declared_.emplace_back(ns, local);
    return local;
  }

  xmlNodePtr top_;
  xmlDocPtr target_;
  std::vector<std::pair<xmlNsPtr, xmlNsPtr>> declared_;  // outer declaration, its copy
};

// Moves the node's strings and ID attributes from one document to the other.
class Rehoming {
 public:
  Rehoming(xmlDocPtr from, xmlDocPtr to) : from_(from), to_(to) {}

  void Move(xmlNodePtr node) {
    node->doc = to_;
    if (node->type == XML_ELEMENT_NODE) {
      // A negative content is the element's place in its old document.
      if (reinterpret_cast<ptrdiff_t>(node->content) < 0) node->content = nullptr;
      node->name = String(node->name);
      for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) MoveAttribute(attr);
      return;
    }
    if (node->type != XML_TEXT_NODE && node->type != XML_COMMENT_NODE) {
      node->name = String(node->name);
    }
    node->content = const_cast<xmlChar*>(String(node->content));
  }

 private:
  void MoveAttribute(xmlAttrPtr attr) {
    xmlChar* id = nullptr;
    if (attr->atype == XML_ATTRIBUTE_ID) {
      id = xmlNodeListGetString(from_, attr->children, 1);
      xmlRemoveID(from_, attr);
    }
    attr->doc = to_;
    attr->name = String(attr->name);
    for (xmlNodePtr text = attr->children; text != nullptr; text = text->next) Move(text);
    if (id != nullptr) {
      xmlAddID(nullptr, to_, id, attr);
      xmlFree(id);
    }
  }

  // A string of the old document's dictionary, as the new document keeps it;
  // any other string stays as it is (it belongs to its node).
  const xmlChar* String(const xmlChar* text) const {
    if (text == nullptr || from_->dict == nullptr || from_->dict == to_->dict ||
        xmlDictOwns(from_->dict, text) != 1) {
      return text;
    }
    return to_->dict != nullptr ? xmlDictLookup(to_->dict, text, -1) : xmlStrdup(text);
  }

  xmlDocPtr from_;
  xmlDocPtr to_;
};

}  // namespace

bool AdoptSubtree(Document::State& target, xmlNodePtr top) {
  if (top == nullptr || !IsMovableKind(top->type)) return false;
  if (top->doc == target.doc) return true;
  Document::State* source = StateOf(top->doc);
  if (source == nullptr || !IsMovableSubtree(top)) return false;
  if (top->parent != nullptr) {
    xmlUnlinkNode(top);
  } else {
    source->ForgetRemoved(top);
  }
  NamespaceLocalizer namespaces(top, target.doc);
  ForEachInSubtree(top, [&](xmlNodePtr n) { namespaces.Localize(n); });
  Rehoming rehoming(source->doc, target.doc);
  ForEachInSubtree(top, [&](xmlNodePtr n) { rehoming.Move(n); });
  target.KeepRemoved(top);
  return true;
}

}  // namespace MRTTAV::platform::xml
