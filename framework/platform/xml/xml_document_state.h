// What a Document owns, and the bridge between the layer's handles and libxml2's
// nodes. Only the xml*.cc files of this folder include this header (and the
// headers beside it that build on it).
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "framework/platform/xml/xml_parse.h"
#include "tav/platform/xml_document.h"

namespace MRTTAV::platform::xml {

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
  // that needs it (see OrderForXPath in xml_document_state.cc); elements moved later
  // lose their number (xml_tree.cc).
  void OrderForXPath(std::string_view expression);

  xmlDocPtr doc = nullptr;
  Document* owner = nullptr;
  bool has_declaration = false;
  std::vector<std::pair<std::string, std::string>> namespaces;  // UTF-8 prefix, URI
  xmlXPathContextPtr xpath = nullptr;
  std::unordered_map<std::string, xmlXPathCompExprPtr> compiled;  // owned
  bool ordered = false;  // xmlXPathOrderDocElems has numbered the elements
  unsigned long xpath_operation_limit = 0;  // 0: none
  // Exactly the nodes outside the tree, each the top of its subtree: a node is
  // forgotten when it gets a parent, so none is freed twice or with its tree.
  std::unordered_set<xmlNodePtr> removed;
};

inline Document::State* StateOf(const xmlDoc* doc) {
  return doc ? static_cast<Document::State*>(doc->_private) : nullptr;
}

// A parsed document (never null) becomes `state`'s content; ok, and a clear
// `diagnostic` when one is given.
Status AdoptParsed(Document::State& state, xmlDocPtr doc, bool has_declaration,
                   ParseDiagnostic* diagnostic);
// `state` becomes an empty document; `failure`'s status, its place to `diagnostic`
// when one is given.
Status FailParse(Document::State& state, ParseFailure failure, ParseDiagnostic* diagnostic);

// The URI a document binds to an XPath prefix; empty when none.
std::string SelectionNamespaceUri(const Document::State& state, const std::string& prefix);
// A namespace for a node outside the tree, kept by the document itself.
xmlNsPtr DetachedNamespace(xmlDocPtr doc, const xmlChar* href, const xmlChar* prefix);

}  // namespace MRTTAV::platform::xml
