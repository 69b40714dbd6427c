#include "framework/platform/xml/xml_document_state.h"

#include <new>

#include <libxml/dict.h>

#include "framework/platform/xml/xml_parse.h"

namespace MRTTAV::platform::xml {

Document::State::State() {
  EnsureInitialized();
  doc = xmlNewDoc(BAD_CAST "1.0");
  if (doc == nullptr) throw std::bad_alloc();
  // Names are kept once in a dictionary, as in a parsed document: elements
  // moved in from a parsed response would otherwise bring a copy of every
  // element and attribute name each, millions for a large response.
  doc->dict = xmlDictCreate();
  if (doc->dict == nullptr) {
    xmlFreeDoc(doc);
    throw std::bad_alloc();
  }
  doc->_private = this;
  namespaces = {{ToUtf8(kDynamicMessagesPrefix), ToUtf8(kDynamicMessagesNamespace)},
                {ToUtf8(kWorkflowMessagesPrefix), ToUtf8(kWorkflowMessagesNamespace)}};
}

Document::State::~State() {
  ForgetCompiledXPaths();
  FreeRemoved();
  if (xpath != nullptr) xmlXPathFreeContext(xpath);
  xmlFreeDoc(doc);
}

void Document::State::Replace(xmlDocPtr new_doc) {
  FreeRemoved();  // before the tree: removed nodes may use its dictionary
  if (xpath != nullptr) xmlXPathFreeContext(xpath);
  xpath = nullptr;
  xmlFreeDoc(doc);
  doc = new_doc;
  doc->_private = this;
  ordered = false;
}

void Document::State::FreeRemoved() {
  for (xmlNodePtr node : removed) {
    if (node->type == XML_ATTRIBUTE_NODE) {
      xmlFreeProp(reinterpret_cast<xmlAttrPtr>(node));
    } else {
      xmlFreeNode(node);
    }
  }
  removed.clear();
}

xmlXPathContextPtr Document::State::XPathContext() {
  if (xpath == nullptr) {
    xpath = xmlXPathNewContext(doc);
    if (xpath == nullptr) return nullptr;
    xmlXPathContextSetCache(xpath, 1, -1, 0);
    for (const auto& [prefix, uri] : namespaces) {
      xmlXPathRegisterNs(xpath, BAD_CAST prefix.c_str(), BAD_CAST uri.c_str());
    }
  }
  return xpath;
}

xmlXPathCompExprPtr Document::State::CompiledXPath(const std::string& expression) {
  // A bound on what is kept: a document queried with ever new texts keeps
  // compiling them, without growing.
  constexpr size_t kMaxCompiled = 256;
  if (auto found = compiled.find(expression); found != compiled.end()) return found->second;
  xmlXPathContextPtr ctx = XPathContext();
  if (ctx == nullptr) return nullptr;
  xmlXPathCompExprPtr comp = xmlXPathCtxtCompile(ctx, BAD_CAST expression.c_str());
  if (comp == nullptr) return nullptr;
  if (compiled.size() >= kMaxCompiled) ForgetCompiledXPaths();
  compiled.emplace(expression, comp);
  return comp;
}

void Document::State::OrderForXPath(std::string_view expression) {
  if (ordered) return;
  // Selections along child and attribute steps come out of one parent after
  // another and sort fast as they are; any other may gather elements from all
  // over the tree, which sorts fast only when they carry their numbers.
  for (std::string_view mark : {"//", "::", "..", "|", "("}) {
    if (expression.find(mark) != std::string_view::npos) {
      xmlXPathOrderDocElems(doc);
      ordered = true;
      return;
    }
  }
}

void Document::State::ForgetCompiledXPaths() {
  for (const auto& [text, comp] : compiled) xmlXPathFreeCompExpr(comp);
  compiled.clear();
}

std::string SelectionNamespaceUri(const Document::State& state, const std::string& prefix) {
  for (const auto& [p, uri] : state.namespaces) {
    if (p == prefix) return uri;
  }
  return std::string();
}

xmlNsPtr DetachedNamespace(xmlDocPtr doc, const xmlChar* href, const xmlChar* prefix) {
  // The document's own list of namespaces (doc->oldNs) keeps those of nodes
  // outside the tree; libxml2 expects the xml namespace at its head.
  xmlSearchNs(doc, reinterpret_cast<xmlNodePtr>(doc), BAD_CAST "xml");
  if (doc->oldNs == nullptr) return nullptr;
  xmlNsPtr last = doc->oldNs;
  for (xmlNsPtr ns = doc->oldNs; ns != nullptr; ns = ns->next) {
    if (xmlStrEqual(ns->href, href) && xmlStrEqual(ns->prefix, prefix)) return ns;
    last = ns;
  }
  last->next = xmlNewNs(nullptr, href, prefix);
  return last->next;
}

}  // namespace MRTTAV::platform::xml
