// Node: changing the tree. Nodes enter a tree in one place (InsertNode) and
// leave it in one place (Detach), so the bookkeeping of removed nodes, namespace
// declarations and document order stays together.
#include <cstddef>

#include "framework/platform/xml/xml_internal.h"

namespace MRTTAV::platform::xml {
namespace {

void KeepRemoved(xmlNodePtr node) {
  if (Document::State* state = StateOf(node->doc)) state->KeepRemoved(node);
}

void SetAttributeValue(xmlAttrPtr attr, const std::string& value) {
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

bool IsAncestorOrSelf(const xmlNode* candidate, const xmlNode* node) {
  for (const xmlNode* p = node; p != nullptr; p = p->parent) {
    if (p == candidate) return true;
  }
  return false;
}

// Elements numbered for fast XPath sorting carry their number where they
// stood; a moved element must lose it or selections would come out of order.
void ForgetDocumentOrder(xmlNodePtr top) {
  xmlNodePtr cur = top;
  while (cur != nullptr) {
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

Node SetAttributeNode(xmlNodePtr element, xmlAttrPtr attr) {
  xmlAttrPtr existing = FindAttribute(element, QualifiedName(AsNode(attr)));
  if (existing == attr) return Wrap(attr);
  Attach(AsNode(attr));
  if (existing != nullptr) Detach(AsNode(existing));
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

// The one place where nodes enter a tree. `replacing` is a child about to be
// removed (a root element may be replaced by another).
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
    child = Raw(state->owner->ImportNode(Wrap(child)));
    if (child == nullptr) return Node();
    copied = true;
  }
  if (IsAttribute(child)) {
    return IsElement(parent) ? SetAttributeNode(parent, AsAttr(child)) : Node();
  }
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
  if (child == before) return Wrap(child);
  if (IsAncestorOrSelf(child, parent)) return Node();
  Attach(child);
  Link(parent, child, before);
  if (!copied && child->type == XML_ELEMENT_NODE) {
    ForgetDocumentOrder(child);
    xmlReconciliateNs(child->doc, child);
  }
  return Wrap(child);
}

}  // namespace

// A prefixed declaration of `ns`'s URI in scope at `element`, declared on it
// when there is none (under a fresh prefix when its own is taken).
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

// Takes a node out of the tree; its document keeps it until released.
void Detach(xmlNodePtr node) {
  xmlUnlinkNode(node);
  KeepRemoved(node);
}

void Attach(xmlNodePtr node) {
  if (node->parent != nullptr) {
    xmlUnlinkNode(node);
  } else if (Document::State* state = StateOf(node->doc)) {
    state->ForgetRemoved(node);
  }
}

bool Node::SetText(std::wstring_view text) {
  xmlNodePtr n = Raw(*this);
  if (n == nullptr) return false;
  const std::string value = ToXmlText(text);
  switch (n->type) {
    case XML_ELEMENT_NODE: {
      while (n->children != nullptr) Detach(n->children);
      if (value.empty()) return true;
      xmlNodePtr child = xmlNewDocText(n->doc, BAD_CAST value.c_str());
      if (child == nullptr) return false;
      Link(n, child, nullptr);
      return true;
    }
    case XML_ATTRIBUTE_NODE:
      SetAttributeValue(AsAttr(n), value);
      return true;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      xmlNodeSetContent(n, BAD_CAST value.c_str());
      return true;
    default:
      return false;
  }
}

bool Node::SetAttribute(std::wstring_view name, std::wstring_view value) {
  xmlNodePtr n = Raw(*this);
  if (!IsElement(n)) return false;
  const std::string qname = ToUtf8(name);
  if (xmlValidateQName(BAD_CAST qname.c_str(), 0) != 0 || qname.starts_with("xmlns")) {
    return false;
  }
  const std::string text = ToXmlText(value);
  if (xmlAttrPtr attr = FindAttribute(n, qname); attr != nullptr) {
    SetAttributeValue(attr, text);
    return true;
  }
  xmlNsPtr ns = nullptr;
  if (const size_t colon = qname.find(':'); colon != std::string::npos) {
    const std::string prefix = qname.substr(0, colon);
    ns = xmlSearchNs(n->doc, n, BAD_CAST prefix.c_str());
    if (ns == nullptr) {
      const Document::State* state = StateOf(n->doc);
      const std::string uri = state ? SelectionNamespaceUri(*state, prefix) : std::string();
      if (uri.empty()) return false;
      ns = xmlNewNs(n, BAD_CAST uri.c_str(), BAD_CAST prefix.c_str());
      if (ns == nullptr) return false;
    }
  }
  const std::string local = qname.substr(qname.find(':') + 1);
  return xmlNewNsProp(n, ns, BAD_CAST local.c_str(), BAD_CAST text.c_str()) != nullptr;
}

bool Node::RemoveAttribute(std::wstring_view name) {
  xmlAttrPtr attr = FindAttribute(Raw(*this), ToUtf8(name));
  if (attr == nullptr) return false;
  Detach(AsNode(attr));
  return true;
}

Node Node::AppendChild(Node child) {
  return InsertNode(Raw(*this), Raw(child), nullptr, nullptr);
}

Node Node::InsertBefore(Node child, Node reference) {
  return InsertNode(Raw(*this), Raw(child), Raw(reference), nullptr);
}

Node Node::ReplaceChild(Node child, Node old_child) {
  xmlNodePtr parent = Raw(*this);
  xmlNodePtr old = Raw(old_child);
  if (old == nullptr || parent == nullptr || old->parent != parent || IsAttribute(old)) {
    return Node();
  }
  if (Raw(child) == old) return old_child;
  if (!InsertNode(parent, Raw(child), old, old)) return Node();
  Detach(old);
  return old_child;
}

Node Node::RemoveChild(Node child) {
  xmlNodePtr c = Raw(child);
  if (c == nullptr || Raw(*this) == nullptr || c->parent != Raw(*this)) return Node();
  Detach(c);
  return child;
}

bool Node::Remove() {
  xmlNodePtr n = Raw(*this);
  if (n == nullptr || n->type == XML_DOCUMENT_NODE || n->parent == nullptr) return false;
  Detach(n);
  return true;
}

}  // namespace MRTTAV::platform::xml
