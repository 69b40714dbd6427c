/*
 * Changes libxml2 trees by hand while keeping each document's record of removed nodes in step.
 * Attach takes a node out of its old tree or out of that record before it gets a parent, and
 * Detach unlinks a node and hands it back to its document's state. InsertNode checks a request,
 * copies a node of another document through the owner's ImportNode, sends attributes to
 * SetAttributeNode and everything else to Link. For an element moved within its document, it then
 * clears XPath order numbers and reconciles namespaces. FindAttribute matches qualified names as
 * written, prefix text included, not namespace URIs.
 */
#include "framework/platform/xml/xml_tree.h"

#include <cstddef>

namespace MRTTAV::platform::xml {
namespace {

// Nodes of a document with no State are only unlinked by Detach; nothing records them.
void KeepRemoved(xmlNodePtr node) {
  if (Document::State* state = StateOf(node->doc)) state->KeepRemoved(node);
}

// InsertNode uses this to refuse putting a node under itself or its own descendant, which would
// turn the tree into a cycle.
bool IsAncestorOrSelf(const xmlNode* candidate, const xmlNode* node) {
  for (const xmlNode* p = node; p != nullptr; p = p->parent) {
    if (p == candidate) return true;
  }
  return false;
}

// Elements numbered for fast XPath sorting carry their number where they
// stood; a moved element must lose it or selections would come out of order.
void ForgetDocumentOrder(xmlNodePtr top) {
  // Walks top and its descendants in document order without recursion: it goes down into an
  // element's children, otherwise climbs until a next sibling exists, and stops on climbing back
  // to top, so top's own siblings are never visited.
  xmlNodePtr cur = top;
  while (cur != nullptr) {
    // libxml2's xmlXPathOrderDocElems stores an element's order as a negated number in content; a
    // value of zero or above is a real pointer or null and is kept.
    if (cur->type == XML_ELEMENT_NODE && reinterpret_cast<ptrdiff_t>(cur->content) < 0) {
      cur->content = nullptr;
    }
    if (cur->type == XML_ELEMENT_NODE && cur->children != nullptr) {
      cur = cur->children;
      continue;
    }
    while (cur != top && cur->next == nullptr) cur = cur->parent;
    if (cur == top) break;
    cur = cur->next;
  }
}

// Expects `child` to have no siblings yet (Attach runs first). Inserting before the first child
// also resets parent->children; parent->last changes only on append. Example: children A, B and
// Link(p, C, B) gives A, C, B.
void Link(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before) {
  child->parent = parent;
  if (before != nullptr) {
    child->next = before;
    child->prev = before->prev;
    if (before->prev != nullptr) {
      before->prev->next = child;
    } else {
      parent->children = child;
    }
    before->prev = child;
  } else {
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last != nullptr) {
      parent->last->next = child;
    } else {
      parent->children = child;
    }
    parent->last = child;
  }
}

// Replaces any attribute of the same qualified name. The early return keeps an attribute set again
// on its own element from detaching itself.
Node SetAttributeNode(xmlNodePtr element, xmlAttrPtr attr) {
  xmlAttrPtr existing = FindAttribute(element, QualifiedName(AsNode(attr)));
  if (existing == attr) return Wrap(attr);
  Attach(AsNode(attr));
  if (existing != nullptr) Detach(AsNode(existing));
  // The namespace may come from the attribute's old place; it is swapped for one in scope at
  // `element`, declared there when missing.
  if (attr->ns != nullptr) attr->ns = NamespaceInScope(element, attr->ns);
  attr->parent = element;
  attr->next = nullptr;
  attr->prev = nullptr;
  if (element->properties == nullptr) {
    element->properties = attr;
  } else {
    xmlAttrPtr last = element->properties;
    while (last->next != nullptr) last = last->next;
    last->next = attr;
    attr->prev = last;
  }
  return Wrap(attr);
}

}  // namespace

// Example: prefix "xsi" and name "type" give "xsi:type"; a namespace without a prefix gives just
// "type".
std::string QualifiedName(const xmlNode* node) {
  std::string name;
  if (node->ns != nullptr && node->ns->prefix != nullptr) {
    name = reinterpret_cast<const char*>(node->ns->prefix);
    name += ':';
  }
  if (node->name != nullptr) name += reinterpret_cast<const char*>(node->name);
  return name;
}

xmlAttrPtr FindAttribute(const xmlNode* element, std::string_view qname) {
  if (!IsElement(element)) return nullptr;
  std::string_view prefix, local = qname;
  // Only the first colon splits, so "a:b:c" looks for prefix "a" and local name "b:c".
  if (const size_t colon = qname.find(':'); colon != std::string_view::npos) {
    prefix = qname.substr(0, colon);
    local = qname.substr(colon + 1);
  }
  for (xmlAttrPtr attr = element->properties; attr != nullptr; attr = attr->next) {
    // Compared in place: a message element's many attributes are looked through
    // for every attribute read, and measuring each name first would double that.
    const char* name = reinterpret_cast<const char*>(attr->name);
    // `same` counts matching characters; it is a match only when all of `local` matched and the
    // attribute name ends there. Example: "id" against "idx" stops at 2 with 'x' left, so it is
    // skipped.
    size_t same = 0;
    while (same < local.size() && name[same] != '\0' && name[same] == local[same]) ++same;
    if (same != local.size() || name[same] != '\0') continue;
    const xmlChar* attr_prefix = attr->ns ? attr->ns->prefix : nullptr;
    // An unprefixed name matches only an attribute without a namespace prefix; a prefixed one
    // compares prefix text, so the same URI under another prefix is not found.
    if (prefix.empty() ? attr_prefix == nullptr
                       : attr_prefix && prefix == reinterpret_cast<const char*>(attr_prefix)) {
      return attr;
    }
  }
  return nullptr;
}

Node InsertNode(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before, xmlNodePtr replacing) {
  if (!IsContainer(parent) || child == nullptr) return Node();
  if (before != nullptr && (before->parent != parent || IsAttribute(before))) return Node();
  if (child->type == XML_DOCUMENT_NODE || child->type == XML_NAMESPACE_DECL ||
      child->type == XML_DTD_NODE) {
    return Node();
  }
  Document::State* state = StateOf(parent->doc);
  bool copied = false;
  if (child->doc != parent->doc) {
    if (state == nullptr || state->owner == nullptr) return Node();
    // From here on `child` is the imported copy; the caller's node stays in its own document.
    child = Raw(state->owner->ImportNode(Wrap(child)));
    if (child == nullptr) return Node();
    copied = true;
  }
  if (IsAttribute(child)) {
    return IsElement(parent) ? SetAttributeNode(parent, AsAttr(child)) : Node();
  }
  // A document takes one root element, unless the present root is `child` itself or the child
  // being replaced. An "xml" processing instruction is never linked: it only marks the declaration
  // as present.
  if (parent->type == XML_DOCUMENT_NODE) {
    if (child->type == XML_PI_NODE && xmlStrEqual(child->name, BAD_CAST "xml")) {
      if (child->parent != nullptr) Detach(child);
      if (state != nullptr) state->has_declaration = true;
      return Wrap(child);
    }
    if (child->type != XML_ELEMENT_NODE && child->type != XML_PI_NODE &&
        child->type != XML_COMMENT_NODE) {
      return Node();
    }
    xmlNodePtr root = xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(parent));
    if (child->type == XML_ELEMENT_NODE && root != nullptr && root != child &&
        root != replacing) {
      return Node();
    }
  }
  // Inserting a node before itself leaves it where it is; going on would unlink `before` itself.
  if (child == before) return Wrap(child);
  if (IsAncestorOrSelf(child, parent)) return Node();
  // Attach must come first: it clears the child's old sibling links before Link overwrites them.
  Attach(child);
  Link(parent, child, before);
  // A node moved within its document may carry order numbers and namespace references from its old
  // place; a fresh copy has neither.
  if (!copied && child->type == XML_ELEMENT_NODE) {
    ForgetDocumentOrder(child);
    xmlReconciliateNs(child->doc, child);
  }
  return Wrap(child);
}

// No Attach here; the caller hands in a node that is already outside any tree.
void AppendLinked(xmlNodePtr parent, xmlNodePtr child) { Link(parent, child, nullptr); }

void SetAttributeValue(xmlAttrPtr attr, const std::string& value) {
  // The ID table is keyed by value, so an ID attribute is unregistered before its text changes and
  // registered again under the new value.
  const bool is_id = attr->atype == XML_ATTRIBUTE_ID && attr->parent != nullptr;
  if (is_id) xmlRemoveID(attr->doc, attr);
  if (attr->children != nullptr) xmlFreeNodeList(attr->children);
  attr->children = attr->last = nullptr;
  if (!value.empty()) {
    xmlNodePtr text = xmlNewDocText(attr->doc, BAD_CAST value.c_str());
    if (text != nullptr) {
      text->parent = AsNode(attr);
      attr->children = attr->last = text;
    }
  }
  if (is_id) xmlAddID(nullptr, attr->doc, BAD_CAST value.c_str(), attr);
}

// Prefers a declaration with the same prefix and URI, then any prefixed declaration of the URI,
// else declares one on `element`. A taken prefix "a" becomes "a1", "a2" and so on; a null prefix
// starts from "ns".
xmlNsPtr NamespaceInScope(xmlNodePtr element, xmlNsPtr ns) {
  xmlDocPtr doc = element->doc;
  const xmlChar* prefix = ns->prefix;
  if (prefix != nullptr) {
    xmlNsPtr same = xmlSearchNs(doc, element, prefix);
    if (same != nullptr && xmlStrEqual(same->href, ns->href)) return same;
  }
  xmlNsPtr by_uri = xmlSearchNsByHref(doc, element, ns->href);
  if (by_uri != nullptr && by_uri->prefix != nullptr) return by_uri;
  std::string fresh = prefix ? reinterpret_cast<const char*>(prefix) : "ns";
  for (int i = 1; xmlSearchNs(doc, element, BAD_CAST fresh.c_str()) != nullptr; ++i) {
    fresh = (prefix ? reinterpret_cast<const char*>(prefix) : "ns") + std::to_string(i);
  }
  return xmlNewNs(element, ns->href, BAD_CAST fresh.c_str());
}

void Detach(xmlNodePtr node) {
  xmlUnlinkNode(node);
  KeepRemoved(node);
}

// A node with a parent is unlinked; a parentless one leaves its document's removed nodes, since
// the tree is about to hold it.
void Attach(xmlNodePtr node) {
  if (node->parent != nullptr) {
    xmlUnlinkNode(node);
  } else if (Document::State* state = StateOf(node->doc)) {
    state->ForgetRemoved(node);
  }
}

}  // namespace MRTTAV::platform::xml
