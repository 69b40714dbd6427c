// A handle to one node of an XML document, and an ordered list of handles: the
// reading, changing and XPath selection of the framework's XML documents (their
// rules: xml_document.h, which users include).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace MRTTAV::platform::xml {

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
  // The same as UTF-8 bytes, without the round trip through wide text.
  std::string TextUtf8() const;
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

}  // namespace MRTTAV::platform::xml
