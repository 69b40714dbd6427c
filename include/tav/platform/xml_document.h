// The framework's XML documents: a small DOM with XPath 1.0 selection, built on
// libxml2 (which nothing outside this folder sees).
//
// Ownership. A `Document` owns its tree. A `Node` is a non-owning handle (a
// pointer, cheap to copy) to one node of a document: element, attribute, text,
// CDATA, comment, processing instruction or the document node itself. A handle
// stays valid while its document lives and has not been reloaded, including
// after the node was removed from the tree (removed nodes are kept by their
// document until `ReleaseRemovedNodes` or the document's end). A null handle
// answers every question with an empty result and refuses every change.
//
// Selection namespaces. Every XPath query of every document knows the prefixes
// `dm` (dynamic messages) and `wm` (workflow messages), plus any a document adds
// with `AddSelectionNamespace`. Names without a prefix in an XPath match nodes in
// no namespace (XPath 1.0), never nodes of a default namespace: message elements
// carry no namespace, workflow elements are in `wm`, so "//messages/message" and
// "//wm:workflowmessages/wm:workflowmessage" select them. Prefixes in an XPath are
// resolved only through the selection namespaces, never through the document's
// own declarations.
//
// Parsing is safe for untrusted input: it never reaches the network, never loads
// a DTD or an external entity, and refuses references to any entity other than
// the five predefined ones (character references are fine), so entity expansion
// bombs cannot happen. libxml2's default limits stay on (text nodes up to 10 MB,
// nesting up to 256 levels). Whitespace-only text between elements is dropped on
// load, as an MSXML document does by default; saving indents elements that hold
// no text.
//
// Errors are return values: nothing here throws or prints. A document, its nodes
// and its node lists are used by one thread at a time; different documents may be
// used on different threads at once.
//
// Memory: the first document of a process turns glibc's fast bins off for the
// whole process (mallopt M_MXFAST 0, see xml_parse.cc): big documents are made
// of hundreds of thousands of small blocks, which fast bins leave unmerged and
// scattered once freed.
//
// This header is what users include: a Document owns its tree, loads and saves it
// and creates its nodes; the node handles stand in xml_node.h.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tav/platform/status.h"
#include "tav/platform/xml_node.h"

namespace MRTTAV::platform::xml {

// Namespace names shared with the message server.
inline constexpr wchar_t kDynamicMessagesNamespace[] = L"urn:mirat:tav:dynamicmessages";
inline constexpr wchar_t kWorkflowMessagesNamespace[] = L"urn:mirat:tav:workflowmessages";
inline constexpr wchar_t kDynamicMessagesPrefix[] = L"dm";
inline constexpr wchar_t kWorkflowMessagesPrefix[] = L"wm";
inline constexpr wchar_t kXmlSchemaNamespace[] = L"http://www.w3.org/2001/XMLSchema";

// Where libxml2 placed the first error of a parse or a validation, and its own
// number for it (an xmlParserErrors value), for the few texts that must show them
// beside the status's message.
struct ParseDiagnostic {
  int parser_code = 0;  // 0 when there was no error
  int line = 0;         // 0 when unknown
  int column = 0;
};

class Document {
 public:
  // An empty document: no root, no XML declaration.
  Document();
  ~Document();
  Document(Document&& other) noexcept;
  Document& operator=(Document&& other) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Each load replaces the whole content (handles into the old content become
  // invalid) and keeps the selection namespaces. On failure the document is
  // empty and the status says why, with libxml2's message: kCorrupt for text
  // that does not parse, kNotFound for a missing file (kPermission, ... for a
  // file that cannot be read otherwise; its parser code is then
  // XML_IO_LOAD_ERROR, 1549), kNoSpace when memory or a size bound runs out.
  // `diagnostic`, when given, gets libxml2's number and position of the error
  // (all 0 on success). A path is a file path, never a URL.
  Status LoadFile(std::wstring_view path, ParseDiagnostic* diagnostic = nullptr);
  // Text given as wide text or UTF-8 bytes; an encoding named in its XML
  // declaration is ignored, since the text is already decoded.
  Status LoadXml(std::wstring_view text, ParseDiagnostic* diagnostic = nullptr);
  Status LoadXmlUtf8(std::string_view utf8, ParseDiagnostic* diagnostic = nullptr);

  // Writes the document as UTF-8: the XML declaration
  // <?xml version="1.0" encoding="utf-8"?> when the document has one, then its
  // top-level nodes, elements indented where they hold no text. The file is
  // written beside the target and renamed over it, so a crash leaves the old
  // file or the new one; an existing file keeps its permission bits (a
  // read-only one stays read-only). False when the file cannot be written;
  // `disk_failure` (when given) then gets the system's reason ("write
  // /a/.Messages.xml.Xy12: No space left on device").
  bool Save(std::wstring_view path, Status* disk_failure = nullptr) const;

  // The whole document as text, unindented: the XML declaration (as Save writes
  // it) when there is one, then each top-level node followed by a line feed.
  std::wstring Xml() const;
  std::string XmlUtf8() const;

  // A loaded document has a declaration when its text began with one; a new
  // one has none until a processing instruction "xml" is appended to the
  // document node (whatever its data says, the declaration written is the one
  // above) or SetXmlDeclaration(true) is called. The declaration is no node of
  // the tree.
  bool HasXmlDeclaration() const;
  void SetXmlDeclaration(bool present);

  Node AsNode() const;  // the document node
  Node Root() const;    // the root element; null when there is none

  // New nodes belong to this document, outside the tree until inserted (a node
  // never inserted lives as long as the document). Null for an invalid name.
  // An element is in `namespace_uri` (its prefix, if any, declared on it); a
  // prefixed name without one takes the selection namespace of its prefix
  // ("wm:workflowmessages"), an unprefixed name is in no namespace.
  Node CreateElement(std::wstring_view name, std::wstring_view namespace_uri = {});
  // A prefixed attribute name takes the selection namespace of its prefix (or
  // the xml namespace for "xml:"); a prefix bound to nothing gives null.
  Node CreateAttribute(std::wstring_view name, std::wstring_view value = {});
  Node CreateProcessingInstruction(std::wstring_view target, std::wstring_view data);
  // A deep copy of a node of any document, outside the tree until inserted.
  Node ImportNode(Node node);
  // Moves a node of another document, with everything below it, into this one
  // instead of copying it: it leaves its tree (or its document's removed nodes)
  // and is this document's from then on, outside the tree until inserted, as if
  // imported. Handles to it and to its descendants stay valid and now belong to
  // this document; the other document must not be given them again. Namespaces
  // declared above it are declared on it, as in a copy. Returns `node`; a node
  // of this document is returned as it is. Null, and nothing changes, for a
  // null handle, an attribute or document node, or a subtree holding entity
  // references. Costs one walk of the subtree, without allocating per node.
  Node AdoptNode(Node node);

  // Shorthands for AsNode().
  Node AppendChild(Node child) { return AsNode().AppendChild(child); }
  NodeList SelectNodes(std::wstring_view xpath) const { return AsNode().SelectNodes(xpath); }
  Node SelectSingleNode(std::wstring_view xpath) const { return AsNode().SelectSingleNode(xpath); }

  // Bounds the work of each XPath query on this document to `operations` steps
  // (libxml2 counts the operations it runs and the nodes it visits); a query that
  // needs more fails as an invalid one does (an empty list whose ok() is false).
  // For expressions from outside, whose nested predicates could otherwise run for
  // hours on a small document. 0, the default, sets no bound. Kept across loads.
  void SetXPathOperationLimit(unsigned long operations);

  // Binds (or rebinds) an XPath prefix for every query on this document.
  void AddSelectionNamespace(std::wstring_view prefix, std::wstring_view uri);

  // Frees the nodes removed from the tree so far; every handle to them (and to
  // their descendants) becomes invalid. For long edits of big documents.
  void ReleaseRemovedNodes();

  struct State;  // the layer's own; holds the libxml2 document

 private:
  friend class Schema;
  // Created on first use, so a moved-from document is an empty one.
  State& state() const;
  mutable std::unique_ptr<State> state_;
};

}  // namespace MRTTAV::platform::xml
