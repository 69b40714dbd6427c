// What the files of the XML layer share: the libxml2 document behind a
// Document, the parser with its safety settings, error capture and text
// conversion. Only xml*.cc include this header.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tav/platform/xml.h"

namespace MRTTAV::platform::xml {

// Sets libxml2 up once per process (thread-safe): parser globals and an
// external-entity loader that only opens local files.
void EnsureInitialized();

struct NodeAccess {
  static xmlNodePtr Get(const Node& node) { return static_cast<xmlNodePtr>(node.node_); }
  static Node Make(xmlNodePtr node) { return Node(node); }
};

// Between handles and libxml2 nodes.
inline xmlNodePtr Raw(const Node& node) { return NodeAccess::Get(node); }
inline Node Wrap(xmlNodePtr node) { return NodeAccess::Make(node); }
inline Node Wrap(xmlAttrPtr attr) { return NodeAccess::Make(reinterpret_cast<xmlNodePtr>(attr)); }
inline xmlAttrPtr AsAttr(xmlNodePtr node) { return reinterpret_cast<xmlAttrPtr>(node); }
inline xmlNodePtr AsNode(xmlAttrPtr attr) { return reinterpret_cast<xmlNodePtr>(attr); }
inline bool IsElement(const xmlNode* node) { return node && node->type == XML_ELEMENT_NODE; }
inline bool IsAttribute(const xmlNode* node) { return node && node->type == XML_ATTRIBUTE_NODE; }
// Nodes that may have children: elements and the document.
inline bool IsContainer(const xmlNode* node) {
  return node && (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE);
}

// "prefix:name" of an element or attribute, as written.
std::string QualifiedName(const xmlNode* node);
// An element's attribute by its qualified name as written; null when missing.
xmlAttrPtr FindAttribute(const xmlNode* element, std::string_view qname);
// Takes a node out of the tree; its document keeps it until released.
void Detach(xmlNodePtr node);
// A node about to get a parent leaves its document's removed nodes.
void Attach(xmlNodePtr node);
// A prefixed declaration of `ns`'s URI in scope at `element`, declared on it
// when there is none (under a fresh prefix when its own is taken).
xmlNsPtr NamespaceInScope(xmlNodePtr element, xmlNsPtr ns);

// Everything a Document owns. The libxml2 document points back here through
// its _private field, so a bare node handle finds its document's XPath
// context, selection namespaces and removed-node list.
struct Document::State {
  State();
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Takes `new_doc` (never null) in place of the current tree, freeing the old
  // tree, the removed nodes and the XPath context.
  void Replace(xmlDocPtr new_doc);
  // Keeps a node that is outside the tree (removed or never inserted); freed by
  // FreeRemoved or the destructor unless it is inserted again first.
  void KeepRemoved(xmlNodePtr node) { removed.insert(node); }
  // A kept node that is inserted again (or moves to another document) is the
  // tree's (or that document's) from then on.
  void ForgetRemoved(xmlNodePtr node) { removed.erase(node); }
  void FreeRemoved();
  // The document's XPath context with the selection namespaces registered.
  xmlXPathContextPtr XPathContext();
  // The expression compiled, kept for the next query with the same text
  // (conditions repeat from message to message); null when it does not compile.
  xmlXPathCompExprPtr CompiledXPath(const std::string& expression);
  void ForgetCompiledXPaths();
  // Numbers the elements in document order, once, before the first query
  // that needs it (see OrderForXPath in xml_document.cc); elements moved
  // later lose their number (xml_tree.cc).
  void OrderForXPath(std::string_view expression);

  xmlDocPtr doc = nullptr;
  Document* owner = nullptr;
  bool has_declaration = false;
  XmlError parse_error;
  std::vector<std::pair<std::string, std::string>> namespaces;  // UTF-8 prefix, URI
  xmlXPathContextPtr xpath = nullptr;
  std::unordered_map<std::string, xmlXPathCompExprPtr> compiled;  // owned
  bool ordered = false;  // xmlXPathOrderDocElems has numbered the elements
  // Exactly the nodes outside the tree, each the top of its subtree: a node is
  // forgotten when it gets a parent, so none is freed twice or with its tree.
  std::unordered_set<xmlNodePtr> removed;
};

inline Document::State* StateOf(const xmlDoc* doc) {
  return doc ? static_cast<Document::State*>(doc->_private) : nullptr;
}

// Collects the first error libxml2 reports on this thread while it lives, and
// keeps libxml2 from printing anything. Restores the previous handlers.
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  bool has_error() const { return !first_.ok(); }
  const XmlError& first() const { return first_; }
  // The handler and its context, for libxml2 objects that take their own.
  static void OnError(void* capture, xmlErrorPtr error);

 private:
  XmlError first_;
  xmlStructuredErrorFunc previous_structured_;
  void* previous_structured_context_;
  xmlGenericErrorFunc previous_generic_;
  void* previous_generic_context_;
};

// The URI a document binds to an XPath prefix; empty when none.
std::string SelectionNamespaceUri(const Document::State& state, const std::string& prefix);
// A namespace for a node outside the tree, kept by the document itself.
xmlNsPtr DetachedNamespace(xmlDocPtr doc, const xmlChar* href, const xmlChar* prefix);
// One node as UTF-8 text, without declaration.
std::string SerializeNode(xmlNodePtr node, bool indent);

std::string ToUtf8(std::wstring_view text);
// Text for a node's content: characters XML 1.0 does not allow become U+FFFD.
std::string ToXmlText(std::wstring_view text);
std::wstring FromUtf8(const xmlChar* text);  // empty for null
XmlError MakeError(int code, std::wstring reason);

// Parses a complete text with the layer's safe options. `url` names the text
// (its base URI; may be null); a non-null `encoding` overrides any encoding the
// text declares. Null with `error` set on failure.
xmlDocPtr ParseMemory(std::string_view bytes, const char* url, const char* encoding,
                      XmlError& error);
// Reads a regular file whole; `path` is the on-disk form (NativePath), empty for
// a path no file can have. False with `error` set when it cannot be read.
bool ReadDocumentFile(const std::string& path, std::string& bytes, XmlError& error);
// Whether the text (UTF-8 or UTF-16, with or without byte-order mark) starts
// with an XML declaration.
bool StartsWithXmlDeclaration(std::string_view bytes);

}  // namespace MRTTAV::platform::xml
