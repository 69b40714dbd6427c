// CMsgXMLHandler: the reader of one cache folder's Messages.xml. It keeps one
// loaded copy of the document, answers queries on it, and owns the message
// filter whose conditions decide which messages are valid and visible.
//
// Paths use "/"; a `localpath` of the document has its "\" turned into "/" and is
// joined to the folder (framework/cache/local_path.h), and one that would leave
// the folder gives no path at all.
//
// Queries that select messages return a MessageList. SelectByAttribute,
// FilterByContexts and the filtered GetMessagesByType build a document of their
// own (root `messages`) with deep copies of the chosen messages, which the list
// keeps alive; the unfiltered GetMessagesByType returns nodes of the document it
// queried.
//
// Failures are empty results and false; nothing throws. Not thread-safe: the
// engine's message cache (message_cache.h) owns it and uses it under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "framework/conditions/msg_filter.h"
#include "framework/cache/message_list.h"
#include "framework/cache/xml_helpers.h"
#include "framework/schedules/push_choice.h"
#include "framework/tracking/msg_tracker.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// Why GetPushMessages left a message of the asked display type out.
enum class PushExclusion { kNotValid, kNotVisible, kDoNotDisplay };
const wchar_t* PushExclusionText(PushExclusion why);

// The messages of a display type that filtering left out, in document order, and
// why: for whoever must explain a push choice.
struct PushFilterReport {
  struct Excluded {
    WStringEx id;
    PushExclusion why;
  };
  std::vector<Excluded> excluded;
};

// The "priority" of a message: 0 when absent or empty; read as the C runtime reads
// a decimal number otherwise, with a log line when it is none.
int64_t PushPriority(XmlNode message);

// The user's do-not-display marks below a tracking key ("DNDFlag" = "1" under
// "<tracking key>\msg\<id>"), for asking about many messages at once: the keys
// below "msg" are read in one pass. Only reads: the tracking layout is left as it
// is, so choosing or inspecting messages never changes what the next retrieval
// reports.
class DoNotDisplayMarks {
 public:
  // `read_ahead`: the keys below "<product key>\msg" read already, used when that
  // product key is the tracking key.
  explicit DoNotDisplayMarks(const WStringEx& tracking_key,
                             const PushSchedules* read_ahead = nullptr);
  ~DoNotDisplayMarks();
  DoNotDisplayMarks(const DoNotDisplayMarks&) = delete;
  DoNotDisplayMarks& operator=(const DoNotDisplayMarks&) = delete;
  bool IsMarked(const WStringEx& message_id) const;

 private:
  static WStringEx Fold(WStringEx name);

  WStringEx tracking_key_;
  // Whether the pass read the keys below "msg"; if not, each id is asked alone.
  bool read_ = false;
  // The folded names of the keys below "msg" whose "DNDFlag" is set.
  std::set<WStringEx> marked_;
};

// The first message of `document` ("//messages/message") whose "id" equals `id`
// exactly; the first message of all for an empty id; a null node when none.
// The id is compared as a text, never put into an XPath: an id holding quotes,
// brackets or any other character finds its own message or nothing.
XmlNode GetMessageNode(const XmlDocument& document, const WStringEx& id);

class CMsgXMLHandler {
 public:
  CMsgXMLHandler();
  virtual ~CMsgXMLHandler();
  CMsgXMLHandler(const CMsgXMLHandler&) = delete;
  CMsgXMLHandler& operator=(const CMsgXMLHandler&) = delete;

  // Always true.
  virtual bool SetUp();
  // `capacity` in characters, in and out. With a buffer: true and the folder
  // copied with its terminator when the folder is shorter than the capacity,
  // else false. Without a buffer: true (a size query). `capacity` becomes the
  // folder's length in every case.
  virtual bool GetFolder(wchar_t* buffer, size_t& capacity) const;
  // The folder joined with the relative path ("\" turned into "/", exactly one
  // "/" between them); empty when no folder is set or the relative path would
  // leave the folder.
  virtual WStringEx GetContentPath(const WStringEx& relative_path) const;
  // Loads the folder's Messages.xml when it exists: into the held document, or
  // into a new one that becomes the held one (an invalid file leaves it empty).
  // When the file is missing, logs "Error, file could not be found: <path>" at
  // level 0 and keeps what is held. Returns the held document, or null when none.
  virtual XmlDocument* LoadDocument();
  // The held document without loading; null when none.
  virtual XmlDocument* GetDocument();
  // Copies of the nodes whose attribute `name` equals `value` exactly, in the
  // order of `nodes`.
  virtual MessageList SelectByAttribute(const XmlNodeList& nodes, const WStringEx& name,
                                        const WStringEx& value);
  // The messages of a type ("" for all) of `document`, or of the held document
  // (loaded first when none is held) when `document` is null:
  //   "//messages/message" for no type, else "/messages/message[@type='<type>']"
  //   (so a document whose root is not `messages` has no typed messages).
  // Not filtered: those nodes, passed through FilterByContexts when `contexts`
  // is not empty. Filtered: copies of those that are valid (now), visible and
  // match `contexts` (the context filter of message_contexts.h, also for an
  // empty text), in document order. Empty when there is no document.
  virtual MessageList GetMessagesByType(const WStringEx& type, bool filtered,
                                        const XmlDocument* document, const WStringEx& contexts);
  // The value of "contents/content[@type='<content_type>']/@<attribute>" below the
  // message. When it exists: needed := its length + 1; when `capacity` >= needed
  // it is copied to `buffer` (when given) and the result is true; capacity 0 is a
  // size query and true too; a smaller non-zero capacity gives false; `capacity`
  // := needed in all three cases. When it does not exist: false, `capacity`
  // unchanged.
  virtual bool GetContentAttribute(XmlNode message, const WStringEx& content_type,
                                   const WStringEx& attribute, wchar_t* buffer,
                                   size_t& capacity) const;
  // GetContentAttribute for GetDisplayContentType(message); false when that is empty.
  virtual bool GetDisplayContentAttribute(XmlNode message, const WStringEx& attribute,
                                          wchar_t* buffer, size_t& capacity) const;
  // The push candidates of a display type (0 "None", 1 "Bubble", 2 "Popup", 3 "Custom")
  // of the held document (loaded first when none is held): the messages selected
  // by "//messages/message[@pushdisplaytype='<type>']" that are valid (now) and
  // visible and that the user has not marked "do not display" ("DNDFlag" = "1"
  // below `tracking_key`), ordered by "priority" (decimal, smallest first, 0 when
  // absent; a priority that is no number is logged and read as its leading digits;
  // equal priorities keep document order). Nodes of the held document, valid until
  // it is loaded again. Empty for another type or without a document. `report`,
  // when given, receives the messages filtering left out.
  // `read_ahead`: the product's push schedules read already (DoNotDisplayMarks).
  XmlNodeList GetPushCandidates(int display_type, const WStringEx& tracking_key,
                                PushFilterReport* report = nullptr,
                                const PushSchedules* read_ahead = nullptr);
  // Filtered: copies of GetPushCandidates, which the list keeps alive. Not
  // filtered: the whole selection in document order (nodes of the held document).
  virtual MessageList GetPushMessages(int display_type, bool filtered,
                                      const WStringEx& tracking_key,
                                      PushFilterReport* report = nullptr);
  // A new document (root `messages`) with copies of the nodes, in list order.
  static MessageList CopyMessages(const XmlNodeList& nodes);
  // Copies of the nodes that match the contexts text (message_contexts.h), in
  // list order.
  virtual MessageList FilterByContexts(const XmlNodeList& nodes, const WStringEx& contexts);
  virtual bool MessagesFileExists() const;
  // The folder joined with "Messages.xml".
  virtual WStringEx GetMessagesFilePath() const;

  // The cache's Messages sub-folder whose document is read; the held document
  // stays until the next LoadDocument.
  void SetFolder(const WStringEx& folder);
  const WStringEx& GetFolderPath() const { return folder_; }
  // "body" when the message's body content has a local path, else "detail" when
  // its detail content has one, else empty: the content a message is shown from.
  static WStringEx GetDisplayContentType(XmlNode message);

  // The message filter: validity, visibility and the condition documents.
  CMsgFilter& GetFilter() { return filter_; }
  const CMsgFilter& GetFilter() const { return filter_; }
  // Hand the condition documents to the filter (see msg_filter.h); true when
  // the text parsed.
  bool SetProductManifest(std::wstring_view xml) { return filter_.SetProductManifest(xml); }
  bool SetSystemInfo(std::wstring_view xml) { return filter_.SetSystemInfo(xml); }
  bool SetUserInfo(std::wstring_view xml) { return filter_.SetUserInfo(xml); }
  bool SetFileInfoManifest(std::wstring_view xml) { return filter_.SetFileInfoManifest(xml); }
  void SetOnline(bool online) { filter_.SetOnline(online); }
  bool IsOnline() const { return filter_.IsOnline(); }
  // The message server's URL for the product, kept for the message pages'
  // commands; no condition reads it.
  void SetServerURL(const WStringEx& url) { server_url_ = url; }
  const WStringEx& GetServerURL() const { return server_url_; }

 private:
  // A new document with the root `messages` and copies of the chosen nodes; the
  // result is "//messages/message" in it.
  template <typename Keep>
  static MessageList CopyMessages(const XmlNodeList& nodes, Keep keep);
  // The messages of a push display type in the held document (loaded first when
  // none is held), in document order; empty for another type.
  XmlNodeList SelectPushMessages(int display_type);

  std::unique_ptr<XmlDocument> document_;  // absent until the first load
  WStringEx folder_;
  CMsgFilter filter_;
  WStringEx server_url_;
};

}  // namespace MRTTAV
