/*
 * Gives a DOM-style view of libxml2 nodes: each method starts from Raw(*this) and, for a null
 * node, returns an empty string, a null Node, an empty list or false. Read methods turn libxml2's
 * UTF-8 into wide text. XPath queries run on the document State's shared XPath context, with a
 * fresh operation count and a local ErrorCapture for each query. Edits go through Detach,
 * AppendLinked, InsertNode and SetAttributeValue. Edits that take text run it through ToXmlText
 * first, so characters XML 1.0 forbids become U+FFFD.
 */
#include "tav/platform/xml_node.h"

#include "framework/platform/xml/xml_parse.h"
#include "framework/platform/xml/xml_save.h"
#include "framework/platform/xml/xml_document_state.h"
#include "framework/platform/xml/xml_tree.h"

namespace MRTTAV::platform::xml {
namespace {

// Only for strings the caller owns, such as xmlNodeGetContent's result: the text is converted
// first and then freed.
std::wstring Take(xmlChar* text) {
  std::wstring result = FromUtf8(text);
  xmlFree(text);
  return result;
}

// Null gives an empty string; the bytes are copied, so the caller may free them afterwards.
std::string Utf8Of(const xmlChar* text) {
  return text == nullptr ? std::string() : reinterpret_cast<const char*>(text);
}

std::string TakeUtf8(xmlChar* text) {
  std::string result = Utf8Of(text);
  xmlFree(text);
  return result;
}

// A null context, a missing State or a missing XPath context all fail as an empty list with false;
// a query that works but matches nothing still gives true.
NodeList Evaluate(xmlNodePtr context, std::wstring_view xpath) {
  if (context == nullptr) return NodeList({}, false);
  Document::State* state = StateOf(context->doc);
  xmlXPathContextPtr ctx = state ? state->XPathContext() : nullptr;
  if (ctx == nullptr) return NodeList({}, false);
  const std::string expression = ToUtf8(xpath);
  ErrorCapture capture;
  // The handler points at the capture on this stack frame, so it is cleared again before returning
  // and the shared context never keeps a dangling pointer.
  ctx->error = &ErrorCapture::OnError;
  ctx->userData = &capture;
  // The bound is per query: the count starts again each time.
  ctx->opLimit = state->xpath_operation_limit;
  ctx->opCount = 0;
  state->OrderForXPath(expression);
  xmlXPathObjectPtr result = nullptr;
  if (xmlXPathCompExprPtr comp = state->CompiledXPath(expression); comp != nullptr) {
    // If the context node cannot be set, result stays null and the query reports failure.
    if (xmlXPathSetContextNode(context, ctx) == 0) result = xmlXPathCompiledEval(comp, ctx);
  }
  ctx->error = nullptr;
  ctx->userData = nullptr;
  if (result == nullptr) return NodeList({}, false);
  // Queries that yield a number, string or boolean, such as "count(*)", are freed and count as
  // failures.
  if (result->type != XPATH_NODESET) {
    xmlXPathFreeObject(result);
    return NodeList({}, false);
  }
  std::vector<Node> nodes;
  if (const xmlNodeSet* set = result->nodesetval; set != nullptr) {
    // Space is reserved for every entry even though namespace nodes are skipped below.
    nodes.reserve(static_cast<size_t>(set->nodeNr));
    for (int i = 0; i < set->nodeNr; ++i) {
      // Namespace nodes are copies that die with the result.
      if (set->nodeTab[i]->type != XML_NAMESPACE_DECL) nodes.push_back(Wrap(set->nodeTab[i]));
    }
  }
  xmlXPathFreeObject(result);
  return NodeList(std::move(nodes), true);
}

// An attribute's value is nearly always one text node: read it in place.
std::wstring AttributeValue(xmlAttrPtr attr) {
  // A single text child is decoded in place with no copy; anything else, such as several children,
  // is concatenated by xmlNodeGetContent and freed by Take.
  const xmlNode* only = attr->children;
  if (only == nullptr) return std::wstring();
  if (only->next == nullptr && only->type == XML_TEXT_NODE) return FromUtf8(only->content);
  return Take(xmlNodeGetContent(AsNode(attr)));
}

// Whether UTF-8 (null: empty) spells the wide text.
bool SameText(const xmlChar* utf8, std::wstring_view text) {
  if (utf8 == nullptr) return text.empty();
  size_t i = 0;
  // ASCII bytes are compared directly with the wide characters. For "item" against L"item" the
  // loop stops at the terminator with i == 4 == size, giving true. For "ité" it stops at the first
  // non-ASCII byte and the whole text is decoded.
  for (; utf8[i] != 0 && utf8[i] < 0x80; ++i) {
    if (i >= text.size() || static_cast<wchar_t>(utf8[i]) != text[i]) return false;
  }
  if (utf8[i] == 0) return i == text.size();
  return FromUtf8(utf8) == text;  // beyond ASCII: decode the rest the usual way
}

}  // namespace

// Entity references, DTD parts and any other libxml2 kinds all map to kOther.
NodeType Node::Type() const {
  const xmlNode* n = Raw(*this);
  if (n == nullptr) return NodeType::kNull;
  switch (n->type) {
    case XML_ELEMENT_NODE: return NodeType::kElement;
    case XML_ATTRIBUTE_NODE: return NodeType::kAttribute;
    case XML_TEXT_NODE: return NodeType::kText;
    case XML_CDATA_SECTION_NODE: return NodeType::kCData;
    case XML_PI_NODE: return NodeType::kProcessingInstruction;
    case XML_COMMENT_NODE: return NodeType::kComment;
    case XML_DOCUMENT_NODE: return NodeType::kDocument;
    default: return NodeType::kOther;
  }
}

std::wstring Node::Name() const {
  const xmlNode* n = Raw(*this);
  if (n == nullptr) return std::wstring();
  switch (n->type) {
    case XML_ELEMENT_NODE:
    // Elements and attributes use QualifiedName, other kinds use DOM's fixed names, and the rest
    // (processing instructions among them) use libxml2's raw name.
    case XML_ATTRIBUTE_NODE: return FromUtf8(BAD_CAST QualifiedName(n).c_str());
    case XML_TEXT_NODE: return L"#text";
    case XML_CDATA_SECTION_NODE: return L"#cdata-section";
    case XML_COMMENT_NODE: return L"#comment";
    case XML_DOCUMENT_NODE: return L"#document";
    default: return FromUtf8(n->name);
  }
}

std::wstring Node::LocalName() const {
  const xmlNode* n = Raw(*this);
  if (n == nullptr) return std::wstring();
  // Only elements, attributes and processing instructions have a local name; every other kind
  // gives empty.
  if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE || n->type == XML_PI_NODE) {
    return FromUtf8(n->name);
  }
  return std::wstring();
}

std::wstring Node::NamespaceUri() const {
  const xmlNode* n = Raw(*this);
  if (!IsElement(n) && !IsAttribute(n)) return std::wstring();
  return n->ns ? FromUtf8(n->ns->href) : std::wstring();
}

bool Node::IsElementNamed(std::wstring_view local_name, std::wstring_view namespace_uri) const {
  const xmlNode* n = Raw(*this);
  if (!IsElement(n)) return false;
  const xmlChar* uri = n->ns != nullptr ? n->ns->href : nullptr;
  // A missing namespace compares as the empty string, so (L"a", L"") matches an unqualified <a>.
  return SameText(n->name, local_name) && SameText(uri, namespace_uri);
}

std::wstring Node::Text() const {
  xmlNodePtr n = Raw(*this);
  if (n == nullptr) return std::wstring();
  switch (n->type) {
    case XML_ATTRIBUTE_NODE: return AttributeValue(AsAttr(n));
    case XML_ELEMENT_NODE:
    // For elements and documents this is the concatenated text of all descendants.
    case XML_DOCUMENT_NODE: return Take(xmlNodeGetContent(n));
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return FromUtf8(n->content);
    default: return std::wstring();
  }
}

std::string Node::TextUtf8() const {
  xmlNodePtr n = Raw(*this);
  if (n == nullptr) return std::string();
  switch (n->type) {
    case XML_ATTRIBUTE_NODE:
    case XML_ELEMENT_NODE:
    // Unlike Text(), attributes take no in-place shortcut here and always copy through
    // xmlNodeGetContent.
    case XML_DOCUMENT_NODE: return TakeUtf8(xmlNodeGetContent(n));
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: return Utf8Of(n->content);
    default: return std::string();
  }
}

std::wstring Node::Xml() const {
  xmlNodePtr n = Raw(*this);
  if (n == nullptr) return std::wstring();
  // A document node is serialized by its owning Document; it gives empty when there is no State or
  // owner.
  if (n->type == XML_DOCUMENT_NODE) {
    const Document::State* state = StateOf(n->doc);
    return state && state->owner ? state->owner->Xml() : std::wstring();
  }
  std::string text;
  if (n->type == XML_ELEMENT_NODE) {
    // A copy outside the tree declares the namespaces its ancestors declared,
    // so the text stands on its own.
    xmlNodePtr copy = xmlDocCopyNode(n, n->doc, 1);
    if (copy == nullptr) return std::wstring();
    text = SerializeNode(copy, /*indent=*/false);
    xmlFreeNode(copy);
  } else {
    text = SerializeNode(n, /*indent=*/false);
    // The serialized attribute begins with the space that would separate it from its element, so `
    // a="1"` becomes `a="1"`.
    if (n->type == XML_ATTRIBUTE_NODE && text.starts_with(' ')) text.erase(0, 1);
  }
  return FromUtf8(BAD_CAST text.c_str());
}

std::wstring Node::GetAttribute(std::wstring_view name) const {
  xmlAttrPtr attr = FindAttribute(Raw(*this), ToUtf8(name));
  return attr ? AttributeValue(attr) : std::wstring();
}

bool Node::HasAttribute(std::wstring_view name) const {
  return FindAttribute(Raw(*this), ToUtf8(name)) != nullptr;
}

Node Node::GetAttributeNode(std::wstring_view name) const {
  xmlAttrPtr attr = FindAttribute(Raw(*this), ToUtf8(name));
  return attr ? Wrap(attr) : Node();
}

NodeList Node::Attributes() const {
  std::vector<Node> nodes;
  if (const xmlNode* n = Raw(*this); IsElement(n)) {
    for (xmlAttrPtr attr = n->properties; attr != nullptr; attr = attr->next) {
      nodes.push_back(Wrap(attr));
    }
  }
  return NodeList(std::move(nodes));
}

Node Node::Parent() const {
  const xmlNode* n = Raw(*this);
  return n && n->type != XML_DOCUMENT_NODE ? Wrap(n->parent) : Node();
}

Node Node::FirstChild() const {
  const xmlNode* n = Raw(*this);
  return IsContainer(n) ? Wrap(n->children) : Node();
}

Node Node::LastChild() const {
  const xmlNode* n = Raw(*this);
  return IsContainer(n) ? Wrap(n->last) : Node();
}

Node Node::NextSibling() const {
  const xmlNode* n = Raw(*this);
  // An attribute's next and prev link the attribute list, not the element's children, so
  // attributes report no siblings.
  return n && !IsAttribute(n) && n->type != XML_DOCUMENT_NODE ? Wrap(n->next) : Node();
}

Node Node::PreviousSibling() const {
  const xmlNode* n = Raw(*this);
  return n && !IsAttribute(n) && n->type != XML_DOCUMENT_NODE ? Wrap(n->prev) : Node();
}

NodeList Node::Children() const {
  std::vector<Node> nodes;
  if (const xmlNode* n = Raw(*this); IsContainer(n)) {
    for (xmlNodePtr child = n->children; child != nullptr; child = child->next) {
      nodes.push_back(Wrap(child));
    }
  }
  return NodeList(std::move(nodes));
}

Document* Node::OwnerDocument() const {
  const xmlNode* n = Raw(*this);
  const Document::State* state = n ? StateOf(n->doc) : nullptr;
  return state ? state->owner : nullptr;
}

NodeList Node::SelectNodes(std::wstring_view xpath) const { return Evaluate(Raw(*this), xpath); }

Node Node::SelectSingleNode(std::wstring_view xpath) const {
  // The whole query is evaluated and only its first item is kept.
  return Evaluate(Raw(*this), xpath).Item(0);
}

// --- Changing the tree ---------------------------------------------------------

bool Node::SetText(std::wstring_view text) {
  xmlNodePtr n = Raw(*this);
  if (n == nullptr) return false;
  const std::string value = ToXmlText(text);
  switch (n->type) {
    case XML_ELEMENT_NODE: {
      while (n->children != nullptr) Detach(n->children);
      if (value.empty()) return true;
      xmlNodePtr child = xmlNewDocText(n->doc, BAD_CAST value.c_str());
      // If the new text node cannot be made, the old children are already gone.
      if (child == nullptr) return false;
      AppendLinked(n, child);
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
  // The name must be a valid QName. Any name starting with "xmlns", even "xmlnsfoo", is refused,
  // so namespace declarations are never made through this path.
  if (xmlValidateQName(BAD_CAST qname.c_str(), 0) != 0 || qname.starts_with("xmlns")) {
    return false;
  }
  const std::string text = ToXmlText(value);
  // An existing attribute of the same full name only gets its value replaced and keeps its
  // namespace.
  if (xmlAttrPtr attr = FindAttribute(n, qname); attr != nullptr) {
    SetAttributeValue(attr, text);
    return true;
  }
  xmlNsPtr ns = nullptr;
  if (const size_t colon = qname.find(':'); colon != std::string::npos) {
    const std::string prefix = qname.substr(0, colon);
    // A prefix with no declaration in scope falls back to the document's selection namespaces and
    // is then declared on this element. For "x:id" with x known in neither place, the call returns
    // false and nothing changes.
    ns = xmlSearchNs(n->doc, n, BAD_CAST prefix.c_str());
    if (ns == nullptr) {
      const Document::State* state = StateOf(n->doc);
      const std::string uri = state ? SelectionNamespaceUri(*state, prefix) : std::string();
      if (uri.empty()) return false;
      ns = xmlNewNs(n, BAD_CAST uri.c_str(), BAD_CAST prefix.c_str());
      if (ns == nullptr) return false;
    }
  }
  // With no colon, find gives npos, and npos + 1 wraps to 0, so the whole name becomes the local
  // name.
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
  // The old node must be a non-attribute child of this node.
  if (old == nullptr || parent == nullptr || old->parent != parent || IsAttribute(old)) {
    return Node();
  }
  // Replacing a node with itself changes nothing and returns it.
  if (Raw(child) == old) return old_child;
  // The new child goes in at the old one's place first; if that fails, the old child stays where
  // it is.
  if (!InsertNode(parent, Raw(child), old, old)) return Node();
  Detach(old);
  return old_child;
}

Node Node::RemoveChild(Node child) {
  xmlNodePtr c = Raw(child);
  // The node is detached, not freed, and handed back to the caller.
  if (c == nullptr || Raw(*this) == nullptr || c->parent != Raw(*this)) return Node();
  Detach(c);
  return child;
}

bool Node::Remove() {
  xmlNodePtr n = Raw(*this);
  // Document nodes and nodes that are already detached cannot be removed.
  if (n == nullptr || n->type == XML_DOCUMENT_NODE || n->parent == nullptr) return false;
  Detach(n);
  return true;
}

}  // namespace MRTTAV::platform::xml
