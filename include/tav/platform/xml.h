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
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace MRTTAV::platform::xml {

// Namespace names shared with the message server.
inline constexpr wchar_t kDynamicMessagesNamespace[] = L"urn:mirat:tav:dynamicmessages";
inline constexpr wchar_t kWorkflowMessagesNamespace[] = L"urn:mirat:tav:workflowmessages";
inline constexpr wchar_t kDynamicMessagesPrefix[] = L"dm";
inline constexpr wchar_t kWorkflowMessagesPrefix[] = L"wm";
inline constexpr wchar_t kXmlSchemaNamespace[] = L"http://www.w3.org/2001/XMLSchema";

// The first error of a parse or a validation, as libxml2 reports it. `code` is
// libxml2's error number (an xmlParserErrors value), 0 when there was no error.
struct XmlError {
  int code = 0;
  std::wstring reason;  // libxml2's message, without its trailing line feed
  int line = 0;         // 0 when unknown
  int column = 0;

  bool ok() const { return code == 0; }
};

enum class NodeType {
  kNull,
  kElement,
  kAttribute,
  kText,
  kCData,
  kProcessingInstruction,
  kComment,
  kDocument,
  kOther,  // document type, entity reference and the like
};

class Document;
class NodeList;

class Node {
 public:
  Node() = default;

  bool IsNull() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const Node& other) const { return node_ == other.node_; }
  NodeType Type() const;

  // Qualified name as written ("message", "wm:workflowmessage", "wm:name");
  // the target of a processing instruction; "#text", "#cdata-section",
  // "#comment", "#document" for the others.
  std::wstring Name() const;
  std::wstring LocalName() const;
  std::wstring NamespaceUri() const;  // empty for no namespace
  // Whether this is an element with this local name in this namespace (empty:
  // no namespace). Builds no text: for walks over big documents.
  bool IsElementNamed(std::wstring_view local_name, std::wstring_view namespace_uri) const;

  // Element and document: the concatenated text of all descendants. Attribute:
  // its value. Text, CDATA, comment, processing instruction: its content.
  std::wstring Text() const;
  // Element: its children are replaced by one text node (none for an empty text).
  // Attribute: its value. Text, CDATA, comment, processing instruction: its
  // content. False for a null handle or a document node. The text is stored
  // as given: "<" and "&" are escaped when saved, never interpreted. So that a
  // saved document can always be read again, characters XML 1.0 does not allow
  // (control characters other than tab, line feed and carriage return, U+FFFE,
  // U+FFFF) are stored as U+FFFD, here and in every other value set.
  bool SetText(std::wstring_view text);

  // The node's outer XML, unindented ("xml" of MSXML); an attribute gives
  // name="value". For the document node, the same as Document::Xml().
  std::wstring Xml() const;

  // Attributes of an element, by qualified name as written ("id", "wm:name").
  std::wstring GetAttribute(std::wstring_view name) const;  // empty when missing
  bool HasAttribute(std::wstring_view name) const;
  Node GetAttributeNode(std::wstring_view name) const;  // null when missing
  // Creates the attribute when missing. A prefixed name gets the namespace the
  // prefix has in scope, else the selection namespace of that prefix (declared
  // on this element). False when this is not an element or the name is invalid.
  bool SetAttribute(std::wstring_view name, std::wstring_view value);
  // True when the attribute existed; the removed attribute node is kept as any
  // removed node.
  bool RemoveAttribute(std::wstring_view name);
  NodeList Attributes() const;

  // Tree navigation. The parent of an attribute is its element; the parent of
  // the root element is the document node; a removed node has none.
  Node Parent() const;
  Node FirstChild() const;
  Node LastChild() const;
  Node NextSibling() const;
  Node PreviousSibling() const;
  NodeList Children() const;
  Document* OwnerDocument() const;  // null for a null handle

  // Tree changes, on an element or the document node. A node of the same
  // document is moved; a node of another document is deep-copied (the original
  // stays where it is) and the copy is inserted. An attribute node is set on the
  // element, replacing one of the same name. Each returns the inserted node, or
  // null (and changes nothing) when the change is not allowed: a child that is an
  // ancestor of this node, a document node, text at document level, or a second
  // root element.
  Node AppendChild(Node child);
  // Inserts before `reference`, a child of this node; appends when it is null.
  Node InsertBefore(Node child, Node reference);
  // Puts `child` in the place of `old_child` and removes `old_child`; returns the
  // removed node, or null when nothing changed.
  Node ReplaceChild(Node child, Node old_child);
  // Removes `child` (a child of this node) from the tree; returns it, or null.
  Node RemoveChild(Node child);
  // Removes this node from its parent (attributes from their element). False
  // when it has no parent.
  bool Remove();

  // XPath 1.0 with this node as the context node. An XPath that does not compile,
  // fails to evaluate or does not give a node-set yields an empty list whose
  // ok() is false; SelectSingleNode then gives null.
  // Cost: a query visits what its path can reach. "//message[@id='x']" visits
  // every node of the document (about 6 ms for 10,000 messages), where
  // "/messages/message[@id='x']" visits the messages only; to find many nodes
  // by an attribute, select them once and index them by it.
  NodeList SelectNodes(std::wstring_view xpath) const;
  Node SelectSingleNode(std::wstring_view xpath) const;

  // Identity of the node, for hashing and sets; opaque to callers.
  const void* Handle() const { return node_; }

 private:
  friend struct NodeAccess;
  explicit Node(void* node) : node_(node) {}
  void* node_ = nullptr;
};

// An ordered list of handles (XPath results in document order). Cheap to build
// from large selections: one vector of pointers.
class NodeList {
 public:
  NodeList() = default;
  explicit NodeList(std::vector<Node> nodes, bool ok = true) : nodes_(std::move(nodes)), ok_(ok) {}

  // False when the XPath that produced the list was invalid.
  bool ok() const { return ok_; }
  size_t size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  // Null when `index` is out of range.
  Node Item(size_t index) const { return index < nodes_.size() ? nodes_[index] : Node(); }
  Node operator[](size_t index) const { return Item(index); }
  std::vector<Node>::const_iterator begin() const { return nodes_.begin(); }
  std::vector<Node>::const_iterator end() const { return nodes_.end(); }
  const std::vector<Node>& nodes() const { return nodes_; }

 private:
  std::vector<Node> nodes_;
  bool ok_ = true;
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
  // empty and ParseError() tells why (a file that cannot be read gives code
  // XML_IO_LOAD_ERROR, 1549); on success ParseError() is ok. A path is a file
  // path, never a URL.
  bool LoadFile(std::wstring_view path);
  // Text given as wide text or UTF-8 bytes; an encoding named in its XML
  // declaration is ignored, since the text is already decoded.
  bool LoadXml(std::wstring_view text);
  bool LoadXmlUtf8(std::string_view utf8);
  const XmlError& ParseError() const;

  // Writes the document as UTF-8: the XML declaration
  // <?xml version="1.0" encoding="utf-8"?> when the document has one, then its
  // top-level nodes, elements indented where they hold no text. The file is
  // written beside the target and renamed over it, so a crash leaves the old
  // file or the new one; an existing file keeps its permission bits (a
  // read-only one stays read-only). False when the file cannot be written.
  bool Save(std::wstring_view path) const;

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
