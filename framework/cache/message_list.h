// MessageList: the result of a message query, a list of message elements in a
// defined order, together with the document that holds them when the query
// built one of its own (copies of selected messages).
//
// The nodes stay valid while the list (or any copy of it) lives, when the query
// made its own document; when they are nodes of a handler's held document, while
// that document lives and is not reloaded.
#pragma once

#include <memory>
#include <utility>

#include "framework/cache/xml_helpers.h"

namespace MRTTAV {

class MessageList {
 public:
  MessageList() = default;
  explicit MessageList(XmlNodeList nodes, std::shared_ptr<const XmlDocument> owner = nullptr)
      : owner_(std::move(owner)), nodes_(std::move(nodes)) {}

  size_t size() const { return nodes_.size(); }
  bool empty() const { return nodes_.empty(); }
  // Null when `index` is out of range.
  XmlNode Item(size_t index) const { return nodes_.Item(index); }
  XmlNode operator[](size_t index) const { return nodes_.Item(index); }
  auto begin() const { return nodes_.begin(); }
  auto end() const { return nodes_.end(); }
  const XmlNodeList& nodes() const { return nodes_; }
  // The document the query built for its copies; null when the nodes belong to
  // a document the caller or the handler holds.
  const XmlDocument* document() const { return owner_.get(); }

 private:
  std::shared_ptr<const XmlDocument> owner_;
  XmlNodeList nodes_;
};

}  // namespace MRTTAV
