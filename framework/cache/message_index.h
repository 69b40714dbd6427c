// MessageIndex: the stored messages of one document by id, for merging a
// response into it without an XPath query per message, and in document order,
// for the passes after the merge without walking the whole tree again.
//
// The index answers Find(id) exactly as the lookup "//message[@id='<id>']" (or
// "//wm:workflowmessage[@id='<id>']") would at that moment: the first element of
// the indexed name, anywhere in the document, in document order, whose "id"
// attribute is present and equal to the id (exact, case-sensitive). FindOriginal
// answers as the lookup would have when the index was built. StoredMessages()
// gives what SelectMessageElements (message_walk.h) would at that moment: the
// indexed elements whose parent is a `container` element ("//messages/message"),
// in document order. All stay exact while the caller reports every change it
// makes: Removed(node) when it takes a node (and everything below it) out of the
// tree, Appended(node) after inserting one. An id holding a quote, which would
// break the XPath literal and find nothing, is found here like any other.
//
// Cost: building walks the document once; Find is a hash lookup;
// StoredMessages is linear in the messages ever listed; Removed and Appended
// walk the subtree moved. A node inserted anywhere but as the last child of
// the root element cannot be placed without a walk, so the index is then
// rebuilt on the next Find or StoredMessages.
//
// The document must outlive the index and be changed by one thread, the index's.
// A node found by FindOriginal may have been removed since; it stays readable
// while its document keeps removed nodes.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "framework/cache/message_walk.h"
#include "framework/cache/xml_helpers.h"

namespace MRTTAV {

class MessageIndex {
 public:
  // Indexes the elements called `element` ("message" in no namespace, or
  // "workflowmessage" in the workflow namespace); stored messages are those
  // whose parent is called `container`. `expected`: how many elements the index
  // will see in all (stored and appended), when the caller knows; the tables are
  // sized for them at once, since growing one of 100,000 entries rehashes
  // every entry into memory the processor's caches no longer hold.
  MessageIndex(const XmlDocument& document, const ElementName& element,
               const ElementName& container, size_t expected = 0);

  // The first indexed element with this id, or a null node.
  XmlNode Find(const std::wstring& id);
  // The first indexed element with this id when the index was built, or null.
  XmlNode FindOriginal(const std::wstring& id) const;
  // The stored messages, in document order.
  std::vector<XmlNode> StoredMessages();

  // `node` is taken out of the tree, with its subtree (before or after the fact).
  void Removed(XmlNode node);
  // `node` was inserted into the tree, with its subtree.
  void Appended(XmlNode node);

 private:
  struct Entry {
    XmlNode original;
    std::vector<XmlNode> current;  // in document order
  };
  void Rebuild();
  void Add(XmlNode element);

  const XmlDocument& document_;
  ElementName element_;
  ElementName container_;
  std::unordered_map<std::wstring, Entry> by_id_;
  bool building_ = true;  // the first walk, which sets the originals
  // Stored messages in document order, once listed; one counts while `live_`
  // holds its place (a removed one has none, one appended again a new one).
  std::vector<XmlNode> listed_;
  std::unordered_map<const void*, size_t> live_;
  bool stale_ = false;
};

}  // namespace MRTTAV
