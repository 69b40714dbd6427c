// A product's message cache below a fresh TAV_ROOT, an extractor wired to it,
// and a loopback server for redirected responses and listed downloads.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/tokens/token_table.h"
#include "tav/platform/mutex.h"
#include "tav/platform/text.h"
#include "tav/thread_annotations.h"
#include "framework/cache/message_storage_info.h"
#include "framework/retrieval/extraction/msg_extractor.h"
#include "framework/retrieval/msg_xml_handler.h"
#include "tests/tokens/fake_provider.h"
#include "tests/support/temp_root.h"
#include "tests/support/test_http_server.h"

namespace MRTTAV::testing {

inline constexpr wchar_t kProductKey[] = L"Software\\Acme\\Product";

// Serves fixed bodies by path; any other path answers 404.
class ContentServer {
 public:
  ContentServer() {
    server_.SetHandler([this](const httplib::Request& request, httplib::Response& response) {
      platform::MutexLock lock(mutex_);
      auto found = bodies_.find(request.path);
      if (found == bodies_.end()) {
        response.status = 404;
        return;
      }
      response.set_content(found->second, "text/xml");
    });
  }
  bool Start() { return server_.Start(); }
  void Put(const std::string& path, const std::string& body) EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    bodies_[path] = body;
  }
  void Clear() EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    bodies_.clear();
  }
  std::string Url(const std::string& path) const { return server_.Url(path); }
  std::vector<RecordedRequest> Requests() const { return server_.Requests(); }
  std::vector<std::string> RequestedPaths() const {
    std::vector<std::string> paths;
    for (const RecordedRequest& request : server_.Requests()) paths.push_back(request.path);
    return paths;
  }

 private:
  TestHttpServer server_;
  platform::Mutex mutex_;
  std::map<std::string, std::string> bodies_ GUARDED_BY(mutex_);
};

// A storage for license L1, source S1, language EN; the current cache is
// MessageCache2 (no CacheNumber stored before).
class StoreTest : public TempRootTest {
 protected:
  StoreTest() {
    product_.Set(kTokenLicense, L"L1");
    product_.Set(kTokenSourceID, L"S1");
    product_.Set(kTokenLangCode, L"EN");
    storage_.Initialize(kProductKey, replacer_);
    extractor_.SetMessageHandler(&handler_);
    extractor_.AddStorage(&storage_);
  }

  // The response of type "messages" (or "preload_messages") with the given
  // attributes and children.
  static std::string Response(const std::string& attributes, const std::string& children,
                              const std::string& type = "messages") {
    return "<multipart><response type=\"" + type + "\" " + attributes + ">" + children +
           "</response></multipart>";
  }
  static std::string Message(const std::string& id, int64_t timestamp,
                             const std::string& rest = "", const std::string& children = "") {
    return "<message id=\"" + id + "\" modified-timestamp=\"" + std::to_string(timestamp) + "\" " +
           rest + ">" + children + "</message>";
  }

  CMsgStatus Extract(const std::string& response, bool preloaded = false, bool current = true,
                     bool auto_update = true) {
    XmlDocument document;
    EXPECT_TRUE(document.LoadXmlUtf8(response).ok()) << response;
    return extractor_.Extract(document, preloaded, current, auto_update);
  }

  std::filesystem::path Folder(const WStringEx& folder) const {
    return std::filesystem::path(platform::WideToUtf8(folder));
  }
  std::filesystem::path MessagesFolder(bool current = true) const {
    return Folder(storage_.GetMessagesFolder(current));
  }
  std::filesystem::path WorkflowFolder(bool current = true) const {
    return Folder(storage_.GetWorkflowFolder(current));
  }

  // The stored document of a folder (empty when it cannot be loaded).
  static XmlDocument Stored(const std::filesystem::path& file) {
    XmlDocument document;
    document.LoadFile(file.wstring());
    return document;
  }
  // Ids of the stored messages in document order, joined by commas.
  static std::string StoredIds(const std::filesystem::path& file,
                               const wchar_t* path = L"//messages/message") {
    std::string ids;
    const XmlDocument stored = Stored(file);
    for (XmlNode message : stored.SelectNodes(path)) {
      if (!ids.empty()) ids += ",";
      ids += platform::WideToUtf8(message.GetAttribute(L"id"));
    }
    return ids;
  }
  std::string StoredMessageIds() const { return StoredIds(MessagesFolder() / "Messages.xml"); }
  // One attribute of the stored message with this id; "<none>" when there is none.
  std::string StoredAttribute(const std::string& id, const std::string& attribute) const {
    XmlDocument stored = Stored(MessagesFolder() / "Messages.xml");
    for (XmlNode message : stored.SelectNodes(L"//messages/message")) {
      if (message.GetAttribute(L"id") == platform::Utf8ToWide(id)) {
        return platform::WideToUtf8(message.GetAttribute(platform::Utf8ToWide(attribute)));
      }
    }
    return "<none>";
  }

  FakeProvider product_;
  WTokenReplacer replacer_{&product_};
  CMessageStorageInfo storage_;
  CMsgXMLHandler handler_;
  CMsgExtractor extractor_;
};

}  // namespace MRTTAV::testing
