// WMsgCenterIterativeSequencer: which message the message centre shows next. It
// rotates through the messages the centre lists, newest first by their
// "modified-timestamp", and wraps around; the messaging system keeps one, saves
// its position as "MessageSequenceLastMsgID" at shutdown and restores it when it
// creates the next one, so that the first message after a restart is the one the
// user saw last.
//
// The rotation list is built lazily from the listing the owner supplies (the
// centre's listed messages, filtered) and kept until Clear; the message elements
// handed out belong to the document given with SetDocument and stay valid while
// the owner keeps that document loaded. Used on one thread; nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/cache/message_list.h"
#include "framework/cache/xml_helpers.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class IIterativeXMLMessageSequencer {
 public:
  // Remembers the messages document the elements are taken from; always true.
  virtual bool SetDocument(const XmlDocument* document) = 0;
  // Destroys the sequencer.
  virtual void Release() = 0;
  // Empties the rotation list; the next use builds it again.
  virtual void Clear() = 0;
  // The next message of the rotation, or a null node when there is none.
  virtual XmlNode GetNextMessage() = 0;
  // The ids of the rotation list, in rotation order (built when empty).
  virtual WStringList GetAllIds() = 0;
  // Moves the current id to the entry after it (the first when it is the last or
  // not in the list) and returns it; unchanged when the list is empty.
  virtual WStringEx Advance() = 0;
  // Sets the current id without checking it.
  virtual void SetCurrentId(const WStringEx& id) = 0;

 protected:
  virtual ~IIterativeXMLMessageSequencer() = default;
};

// The messages the message centre lists now, in its order.
using ListedMessagesSource = std::function<MessageList()>;

class WMsgCenterIterativeSequencer : public IIterativeXMLMessageSequencer {
 public:
  explicit WMsgCenterIterativeSequencer(ListedMessagesSource listed);

  bool SetDocument(const XmlDocument* document) override;
  void Release() override { delete this; }
  void Clear() override { entries_.clear(); }
  // The first call on a sequencer whose list is still empty returns the message
  // of the current id when it exists (the one restored from the registry), else
  // the newest; every later call advances first. A current id whose message is
  // gone falls back to the first entry. Null when there are no messages, or the
  // listing or lookup failed.
  XmlNode GetNextMessage() override;
  WStringList GetAllIds() override;
  WStringEx Advance() override;
  void SetCurrentId(const WStringEx& id) override { current_id_ = id; }

  const WStringEx& GetCurrentId() const { return current_id_; }

 private:
  ~WMsgCenterIterativeSequencer() override = default;

  struct Entry {
    WStringEx id;
    int64_t modified = 0;
  };
  void BuildIfEmpty();
  XmlNode FindMessage(const WStringEx& id) const;

  ListedMessagesSource listed_;
  const XmlDocument* document_ = nullptr;
  WStringEx current_id_;
  std::vector<Entry> entries_;
  bool started_ = false;
};

// Owns a sequencer and releases it.
struct SequencerReleaser {
  void operator()(IIterativeXMLMessageSequencer* sequencer) const {
    if (sequencer != nullptr) sequencer->Release();
  }
};
using SequencerPtr = std::unique_ptr<WMsgCenterIterativeSequencer, SequencerReleaser>;

}  // namespace MRTTAV
