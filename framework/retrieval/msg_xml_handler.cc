/*
 * Finds, loads and queries the messages document kept by the message XML handler, and picks out
 * the messages a caller may show. Queries that filter copy the chosen nodes into a new document,
 * which the returned MessageList keeps alive; queries that do not filter return nodes of the live
 * document. Push candidates go through the filter's validity and visibility checks, both under one
 * CMsgFilter::AtomPass, then the user's do-not-display marks, which DoNotDisplayMarks reads from
 * the registry once per call, and are then ordered by priority. Buffer getters set `capacity` to
 * the size needed, so a caller can ask for the size first and call again.
 */
#include "framework/retrieval/msg_xml_handler.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <utility>

#include "tav/folders.h"
#include "tav/logger.h"
#include "framework/conditions/message_contexts.h"
#include "framework/cache/local_path.h"
#include "framework/names/file_names.h"
#include "framework/names/response_xpaths.h"
#include "framework/base/decimal_text.h"
#include "framework/tracking/msg_tracker.h"
#include "tav/platform/registry_store.h"
#include "tav/platform/text.h"
#include "tav/registry.h"
#include "tav/registry_names.h"

namespace MRTTAV {
namespace {

// Logged at level 0 when a folder has no Messages.xml to load.
constexpr wchar_t kMessagesFileNotFoundLog[] = L"Error, file could not be found: %s";
// Both texts are cut to kLoggedTextLength characters before logging.
constexpr wchar_t kBadPriorityLog[] =
    L"Push messages: the priority \"%s\" of message \"%s\" is not a number: read as %I64d";
constexpr size_t kLoggedTextLength = 64;

}  // namespace

// A missing or empty priority counts as 0. Any other text is read by ReadDecimalInt64, and that
// value is used even when the text is not plain decimal; it is only logged then.
int64_t PushPriority(XmlNode message) {
  const WStringEx text = message.GetAttribute(kPriorityAttribute);
  if (text.empty()) return 0;
  const int64_t priority = ReadDecimalInt64(text);
  // Trimmed first, so surrounding spaces alone do not trigger the log.
  if (!IsPlainDecimal(text.Trimmed())) {
    const WStringEx id = message.GetAttribute(kIdAttribute);
    CTAVLogger::Log(WStringEx::Format(kBadPriorityLog, text.Left(kLoggedTextLength),
                                      id.Left(kLoggedTextLength), priority),
                    0);
  }
  return priority;
}

// A mark lives in the key of its message, so the message keys are listed once and
// only a message that has a key is read: a thousand candidates cost one listing
// and a few reads instead of a thousand reads.
namespace {

// The value's name is compared without case, its data exactly, after RegStringOf converts it by
// its registry type.
bool IsMark(const platform::RegValue& value) {
  return WStringEx(value.name).EqualsNoCase(kDoNotDisplayValue) &&
         RegStringOf(value.type, value.data) == kDoNotDisplaySet;
}

}  // namespace

DoNotDisplayMarks::DoNotDisplayMarks(const WStringEx& tracking_key,
                                     const PushSchedules* read_ahead)
    : tracking_key_(tracking_key) {
  // A read-ahead is reused only when it was read for exactly this tracking key; its stored ids are
  // already folded, so they are inserted as they are.
  if (read_ahead != nullptr && read_ahead->read() && read_ahead->product_key() == tracking_key) {
    read_ = true;
    for (const auto& [folded_id, values] : read_ahead->stored()) {
      if (std::any_of(values.user.begin(), values.user.end(), IsMark)) marked_.insert(folded_id);
    }
    return;
  }
  // The key of the marks, as DoNotDisplayKey names each one's.
  WStringEx msg_key = tracking_key + kMsgSubkey;
  msg_key.pop_back();
  std::vector<platform::RegSubkeyValues> keys;
  const platform::Status status =
      platform::RegistryStore::Of(platform::Hive::kCurrentUser).ListSubkeyValues(msg_key, &keys);
  // A missing key still counts as read, with no marks, so every simple id is answered as unmarked;
  // any other failure leaves each id to be asked alone.
  read_ = status.ok() || status.code() == platform::StatusCode::kNotFound;
  if (!status.ok()) return;
  for (const platform::RegSubkeyValues& key : keys) {
    // Key names are folded, so an id matches its key in any letter case.
    if (std::any_of(key.values.begin(), key.values.end(), IsMark)) marked_.insert(Fold(key.name));
  }
}

DoNotDisplayMarks::~DoNotDisplayMarks() = default;

bool DoNotDisplayMarks::IsMarked(const WStringEx& message_id) const {
  // An id that names a key directly below "msg" is answered by the pass; one with
  // backslashes names a deeper key (or "msg" itself), asked alone.
  if (read_ && !message_id.empty() && message_id.Find(L'\\') < 0) {
    return marked_.count(Fold(message_id)) != 0;
  }
  // Also reached for an empty id, and for every id when the listing failed.
  return IsDoNotDisplayMarked(tracking_key_, message_id);
}

// Key names compare as the registry compares them.
WStringEx DoNotDisplayMarks::Fold(WStringEx name) {
  for (wchar_t& c : name) c = platform::ToLowerChar(c);
  return name;
}

const wchar_t* PushExclusionText(PushExclusion why) {
  switch (why) {
    case PushExclusion::kNotValid: return L"its validity does not hold or it has expired";
    case PushExclusion::kNotVisible: return L"its visibility does not hold or it has not started";
    case PushExclusion::kDoNotDisplay: return L"the user asked not to see it again";
  }
  // A value outside the enumeration gives empty text.
  return L"";
}

// An empty id returns the first message; no match returns a null node.
XmlNode GetMessageNode(const XmlDocument& document, const WStringEx& id) {
  for (XmlNode message : document.SelectNodes(kAllMessagesXPath)) {
    if (id.empty() || message.GetAttribute(kIdAttribute) == id) return message;
  }
  return XmlNode();
}

CMsgXMLHandler::CMsgXMLHandler() = default;
CMsgXMLHandler::~CMsgXMLHandler() = default;

// No setup is needed, so it always reports success.
bool CMsgXMLHandler::SetUp() { return true; }

void CMsgXMLHandler::SetFolder(const WStringEx& folder) { folder_ = folder; }

// A null buffer is a size query and returns true. A buffer that cannot also take the terminator
// returns false and is left untouched: with a 10-character folder and capacity 10, it returns
// false. Either way `capacity` becomes the length without the terminator, so the caller must allow
// one more.
bool CMsgXMLHandler::GetFolder(wchar_t* buffer, size_t& capacity) const {
  const size_t length = folder_.size();
  bool result = buffer == nullptr;
  if (buffer != nullptr && length < capacity) {
    std::copy(folder_.begin(), folder_.end(), buffer);
    buffer[length] = L'\0';
    result = true;
  }
  capacity = length;
  return result;
}

WStringEx CMsgXMLHandler::GetContentPath(const WStringEx& relative_path) const {
  WStringEx path;
  JoinLocalPath(folder_, relative_path, path);
  return path;
}

WStringEx CMsgXMLHandler::GetMessagesFilePath() const {
  WStringEx path;
  JoinLocalPath(folder_, kMessagesFileName, path);
  return path;
}

bool CMsgXMLHandler::MessagesFileExists() const { return FileExists(GetMessagesFilePath()); }

XmlDocument* CMsgXMLHandler::LoadDocument() {
  const WStringEx path = GetMessagesFilePath();
  // A missing file is logged, and the document loaded earlier, or null, is returned unchanged.
  if (!FileExists(path)) {
    CTAVLogger::Log(WStringEx::Format(kMessagesFileNotFoundLog, path), 0);
    return document_.get();
  }
  if (document_) {
    // An existing document is reloaded in place, so pointers handed out earlier keep naming the
    // same object; a first load assigns only after loading.
    LoadXmlIntoDocument(*document_, path);
  } else {
    auto loaded = std::make_unique<XmlDocument>();
    LoadXmlFile(*loaded, path);
    document_ = std::move(loaded);
  }
  return document_.get();
}

XmlDocument* CMsgXMLHandler::GetDocument() { return document_.get(); }

template <typename Keep>
MessageList CMsgXMLHandler::CopyMessages(const XmlNodeList& nodes, Keep keep) {
  auto copies = std::make_shared<XmlDocument>();
  XmlNode root = copies->AppendChild(copies->CreateElement(kMessagesElement));
  if (!root) return MessageList();
  for (XmlNode node : nodes) {
    if (keep(node)) root.AppendChild(copies->ImportNode(node));
  }
  XmlNodeList selected = copies->SelectNodes(kAllMessagesXPath);
  return MessageList(std::move(selected), std::move(copies));
}

MessageList CMsgXMLHandler::SelectByAttribute(const XmlNodeList& nodes, const WStringEx& name,
                                              const WStringEx& value) {
  return CopyMessages(nodes, [&](XmlNode node) {
    // The attribute must be present; a missing one never matches, even an empty `value`.
    return node.HasAttribute(name) && node.GetAttribute(name) == value;
  });
}

MessageList CMsgXMLHandler::FilterByContexts(const XmlNodeList& nodes, const WStringEx& contexts) {
  const WStringList wanted = ParseContextList(contexts);
  return CopyMessages(nodes, [&](XmlNode node) { return MessageMatchesContexts(node, wanted); });
}

MessageList CMsgXMLHandler::GetMessagesByType(const WStringEx& type, bool filtered,
                                              const XmlDocument* document,
                                              const WStringEx& contexts) {
  // Without a given document, the cached one is used, or Messages.xml is loaded when none is
  // cached; an empty `type` selects every message.
  if (document == nullptr) document = document_ ? document_.get() : LoadDocument();
  if (document == nullptr) return MessageList();
  XmlNodeList selected = type.empty()
                             ? document->SelectNodes(kAllMessagesXPath)
                             : document->SelectNodes(WStringEx::Format(kMessagesOfTypeXPath, type));
  if (!filtered) {
    // Unfiltered selections are copied only when contexts narrow them; otherwise the live nodes
    // are returned.
    if (!contexts.empty()) return FilterByContexts(selected, contexts);
    return MessageList(std::move(selected));
  }
  const WStringList wanted = ParseContextList(contexts);
  const CMsgFilter::AtomPass pass(filter_);
  // The three checks run in order and stop at the first failure, all under the one AtomPass.
  return CopyMessages(selected, [&](XmlNode node) {
    return filter_.IsValid(node) && filter_.IsVisible(node) && MessageMatchesContexts(node, wanted);
  });
}

XmlNodeList CMsgXMLHandler::SelectPushMessages(int display_type) {
  constexpr int kTypes = static_cast<int>(std::size(kPushMessagesXPaths));
  // A display type outside the table of push XPaths gives an empty list rather than an
  // out-of-range read.
  if (display_type < 0 || display_type >= kTypes) return XmlNodeList();
  XmlDocument* document = document_ ? document_.get() : LoadDocument();
  if (document == nullptr) return XmlNodeList();
  return document->SelectNodes(kPushMessagesXPaths[display_type]);
}

XmlNodeList CMsgXMLHandler::GetPushCandidates(int display_type, const WStringEx& tracking_key,
                                              PushFilterReport* report,
                                              const PushSchedules* read_ahead) {
  const XmlNodeList selected = SelectPushMessages(display_type);
  // Returning here skips the registry listing of the marks when there is nothing to check.
  if (selected.empty()) return XmlNodeList();
  const DoNotDisplayMarks marks(tracking_key, read_ahead);
  const CMsgFilter::AtomPass pass(filter_);
  std::vector<std::pair<int64_t, XmlNode>> retained;
  for (XmlNode message : selected) {
    std::optional<PushExclusion> why;
    if (!filter_.IsValid(message)) {
      why = PushExclusion::kNotValid;
    } else if (!filter_.IsVisible(message)) {
      why = PushExclusion::kNotVisible;
    } else if (marks.IsMarked(message.GetAttribute(kIdAttribute))) {
      why = PushExclusion::kDoNotDisplay;
    }
    // Only the first failed check is reported, and only when the caller asked for a report.
    if (!why) {
      retained.emplace_back(PushPriority(message), message);
    } else if (report != nullptr) {
      report->excluded.push_back({message.GetAttribute(kIdAttribute), *why});
    }
  }
  // Ascending by priority and stable: priorities 5, 0, 5 come out as 0, then the two 5s in
  // document order; a missing priority sorts as 0.
  std::stable_sort(retained.begin(), retained.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<XmlNode> ordered;
  ordered.reserve(retained.size());
  for (const auto& entry : retained) ordered.push_back(entry.second);
  return XmlNodeList(std::move(ordered));
}

MessageList CMsgXMLHandler::GetPushMessages(int display_type, bool filtered,
                                            const WStringEx& tracking_key,
                                            PushFilterReport* report) {
  if (filtered) return CopyMessages(GetPushCandidates(display_type, tracking_key, report));
  // Unfiltered push messages skip the checks and the sort and stay in document order.
  return MessageList(SelectPushMessages(display_type));
}

MessageList CMsgXMLHandler::CopyMessages(const XmlNodeList& nodes) {
  return CopyMessages(nodes, [](XmlNode) { return true; });
}

bool CMsgXMLHandler::GetContentAttribute(XmlNode message, const WStringEx& content_type,
                                         const WStringEx& attribute, wchar_t* buffer,
                                         size_t& capacity) const {
  XmlNode node =
      message.SelectSingleNode(WStringEx::Format(kContentAttributeXPath, content_type, attribute));
  // No such content leaves `capacity` unchanged.
  if (!node) return false;
  const std::wstring value = node.Text();
  const size_t needed = value.size() + 1;
  // A capacity of 0 is a size query and returns true. Enough room with a null buffer also returns
  // true and writes nothing. `capacity` always ends as the length plus the terminator: for "abc"
  // it becomes 4, so capacity 3 returns false.
  bool result = capacity == 0;
  if (capacity >= needed) {
    if (buffer != nullptr) {
      std::copy(value.begin(), value.end(), buffer);
      buffer[value.size()] = L'\0';
    }
    result = true;
  }
  capacity = needed;
  return result;
}

WStringEx CMsgXMLHandler::GetDisplayContentType(XmlNode message) {
  // Body content is preferred; detail content is used only when the body has no local path.
  for (const wchar_t* type : {kBodyContentType, kDetailContentType}) {
    if (message.SelectSingleNode(WStringEx::Format(kContentAttributeXPath, type, kLocalPathAttribute))) {
      return type;
    }
  }
  return WStringEx();
}

bool CMsgXMLHandler::GetDisplayContentAttribute(XmlNode message, const WStringEx& attribute,
                                                wchar_t* buffer, size_t& capacity) const {
  const WStringEx type = GetDisplayContentType(message);
  // Neither type has a local path, so there is nothing to read and `capacity` stays as it is.
  if (type.empty()) return false;
  return GetContentAttribute(message, type, attribute, buffer, capacity);
}

}  // namespace MRTTAV
