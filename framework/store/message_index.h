// MessageIndex: the stored messages of one document by id, for merging a
// response into it without an XPath query per message.
//
// The index answers Find(id) exactly as the lookup "//message[@id='<id>']" (or
// "//wm:workflowmessage[@id='<id>']") would at that moment: the first element of
// the indexed name, anywhere in the document, in document order, whose "id"
// attribute is present and equal to the id (exact, case-sensitive). It stays
// exact while the caller reports every change it makes: Removed(node) when it
// takes a node (and everything below it) out of the tree, Appended(node) after
// inserting one. An id holding a quote, which would break the XPath literal and
// find nothing, is found here like any other.
//
// Cost: building walks the document once; Find is a hash lookup; Removed and
// Appended walk the subtree moved. A node inserted anywhere but as the last
// child of the root element cannot be placed without a walk, so the index is
// then rebuilt on the next Find.
//
// The document must outlive the index and be changed by one thread, the index's.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "framework/store/message_walk.h"
#include "framework/store/xml_helpers.h"

namespace MRTTAV {

class MessageIndex {
 public:
  // Indexes the elements called `element` ("message" in no namespace, or
  // "workflowmessage" in the workflow namespace).
  MessageIndex(const XmlDocument& document, const ElementName& element);

  // The first indexed element with this id, or a null node.
  XmlNode Find(const std::wstring& id);

  // `node` is taken out of the tree, with its subtree (before or after the fact).
  void Removed(XmlNode node);
  // `node` was inserted into the tree, with its subtree.
  void Appended(XmlNode node);

 private:
  void Rebuild();
  void Add(XmlNode element);

  const XmlDocument& document_;
  ElementName element_;
  std::unordered_map<std::wstring, std::vector<XmlNode>> by_id_;  // each in document order
  bool stale_ = false;
};

}  // namespace MRTTAV
