#include "framework/retrieval/msg_xml_handler.h"

#include <algorithm>

#include "tav/folders.h"
#include "tav/logger.h"
#include "framework/conditions/message_contexts.h"
#include "framework/store/local_path.h"
#include "framework/names/file_names.h"
#include "framework/names/response_xpaths.h"

namespace MRTTAV {
namespace {

// Logged at level 0 when a folder has no Messages.xml to load.
constexpr wchar_t kMessagesFileNotFoundLog[] = L"Error, file could not be found: %s";

}  // namespace

CMsgXMLHandler::CMsgXMLHandler() = default;
CMsgXMLHandler::~CMsgXMLHandler() = default;

bool CMsgXMLHandler::SetUp() { return true; }

void CMsgXMLHandler::SetFolder(const WStringEx& folder) { folder_ = folder; }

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
  if (!FileExists(path)) {
    CTAVLogger::Log(WStringEx::Format(kMessagesFileNotFoundLog, path), 0);
    return document_.get();
  }
  if (document_) {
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
  if (document == nullptr) document = document_ ? document_.get() : LoadDocument();
  if (document == nullptr) return MessageList();
  XmlNodeList selected = type.empty()
                             ? document->SelectNodes(kAllMessagesXPath)
                             : document->SelectNodes(WStringEx::Format(kMessagesOfTypeXPath, type));
  if (!filtered) {
    if (!contexts.empty()) return FilterByContexts(selected, contexts);
    return MessageList(std::move(selected));
  }
  const WStringList wanted = ParseContextList(contexts);
  return CopyMessages(selected, [&](XmlNode node) {
    return filter_.IsValid(node) && filter_.IsVisible(node) && MessageMatchesContexts(node, wanted);
  });
}

bool CMsgXMLHandler::GetContentAttribute(XmlNode message, const WStringEx& content_type,
                                         const WStringEx& attribute, wchar_t* buffer,
                                         size_t& capacity) const {
  XmlNode node =
      message.SelectSingleNode(WStringEx::Format(kContentAttributeXPath, content_type, attribute));
  if (!node) return false;
  const std::wstring value = node.Text();
  const size_t needed = value.size() + 1;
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

WStringEx CMsgXMLHandler::GetDisplayContentType(XmlNode message) const {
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
  if (type.empty()) return false;
  return GetContentAttribute(message, type, attribute, buffer, capacity);
}

}  // namespace MRTTAV
