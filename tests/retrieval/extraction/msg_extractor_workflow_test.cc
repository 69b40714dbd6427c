// Workflow messages with their static assets, and auto-update processing of
// stored "Update" messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/jobs/msg_auto_update.h"
#include "framework/workflow/static_asset_locator.h"
#include "tests/retrieval/extraction/extraction_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

// Namespace declaration bound to the wm prefix used by every workflow element built below.
constexpr char kWm[] = "xmlns:wm=\"urn:mirat:tav:workflowmessages\"";

// Fixture with a loopback server that serves static assets for workflow responses.
class WorkflowTest : public StoreTest {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  // A full response with one message document and a workflow document holding
  // the given workflow messages and static assets (name -> served path).
  std::string WithWorkflow(const std::string& workflow_messages,
                           const std::vector<std::pair<std::string, std::string>>& assets,
                           const std::string& workflow_ids) const {
    std::string downloads = "<downloads>";
    for (const auto& [name, path] : assets) {
      downloads += "<download name=\"" + name + "\" url=\"" + server_.Url(path) +
                   "\" localpath=\"assets\\" + path.substr(1) + "\"/>";
    }
    downloads += "</downloads>";
    // The message document is empty with an empty ids list. Only the workflow document and its own
    // workflowmessagelist carry data.
    return Response("status=\"ok\"",
                    "<messages/><messagelist ids=\"\"/>"
                    "<wm:workflowmessages " +
                        std::string(kWm) + ">" + workflow_messages + downloads +
                        "</wm:workflowmessages>"
                        "<workflowmessagelist ids=\"" +
                        workflow_ids + "\"/>");
  }
  // A workflow message with one content page, id.htm, holding "page id".
  static std::string WorkflowMessage(const std::string& id, int64_t timestamp) {
    return "<wm:workflowmessage id=\"" + id + "\" modified-timestamp=\"" +
           std::to_string(timestamp) + "\" wm:name=\"step1\"><contents><content localpath=\"" + id +
           ".htm\">page " + id + "</content></contents></wm:workflowmessage>";
  }

  ContentServer server_;
};

// The four named assets. The table test below expects the store to fail when any one of them is
// missing.
const std::vector<std::pair<std::string, std::string>> kAllAssets = {
    {"Container", "/container.htm"},
    {"hub_css", "/hub.css"},
    {"hub_js", "/hub.js"},
    {"workflowdef", "/workflowdef.xml"},
};

// The second response lists w2 and w3, so w1 is pruned. w2 at timestamp 2 replaces the stored w2
// at 1, and w3 is appended.
TEST_F(WorkflowTest, WorkflowMessagesAreStoredMergedAndPruned) {
  for (const auto& [name, path] : kAllAssets) server_.Put(path, "asset " + name);
  ASSERT_EQ(Extract(WithWorkflow(WorkflowMessage("w1", 1) + WorkflowMessage("w2", 1), kAllAssets, "w1,w2")),
            CMsgStatus(0));
  const fs::path file = WorkflowFolder() / "WorkflowMessages.xml";
  const wchar_t* path = L"//wm:workflowmessages/wm:workflowmessage";
  EXPECT_EQ(StoredIds(file, path), "w1,w2");
  EXPECT_EQ(ReadFileBytes(WorkflowFolder() / "w1.htm"), "page w1");
  EXPECT_EQ(ReadFileBytes(WorkflowFolder() / "assets" / "container.htm"), "asset Container");

  ASSERT_EQ(Extract(WithWorkflow(WorkflowMessage("w2", 2) + WorkflowMessage("w3", 1), kAllAssets, "w2,w3")),
            CMsgStatus(0));
  EXPECT_EQ(StoredIds(file, path), "w2,w3");
  EXPECT_EQ(ReadFileBytes(WorkflowFolder() / "w2.htm"), "page w2");
}

// Code 5 when one of the four listed assets cannot be downloaded or one of them is not listed.
// Code 0 when all four are present, and also when no assets are listed at all.
TEST_F(WorkflowTest, MissingFrameworkAssetFailsTheStore) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> listed;
    std::vector<std::string> served;
    int want_code;
  } const kCases[] = {
      {"all four present", kAllAssets, {"/container.htm", "/hub.css", "/hub.js", "/workflowdef.xml"}, 0},
      {"one not downloadable", kAllAssets, {"/container.htm", "/hub.css", "/hub.js"}, 5},
      {"one not listed", {kAllAssets.begin(), kAllAssets.begin() + 3},
       {"/container.htm", "/hub.css", "/hub.js"}, 5},
      {"no assets listed", {}, {}, 0},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Removing user discards the stored workflow state. Clear drops the previous row's served
    // paths.
    fs::remove_all(root_.path() / "user");
    server_.Clear();
    for (const std::string& path : row.served) server_.Put(path, "asset");
    EXPECT_EQ(Extract(WithWorkflow(WorkflowMessage("w", 1), row.listed, "w")).GetCode(), row.want_code);
    // The workflow messages are stored all the same.
    EXPECT_EQ(StoredIds(WorkflowFolder() / "WorkflowMessages.xml",
                        L"//wm:workflowmessages/wm:workflowmessage"),
              "w");
  }
}

// Names match regardless of case, and backslashes become forward slashes. A localpath leaving the
// folder gives an empty path. For duplicate names the later entry wins, and a download without a
// name is ignored.
TEST(StaticAssetLocator, NamesIgnoreCaseAndPathsStayInside) {
  XmlDocument document;
  ASSERT_TRUE(document.LoadXml(
      L"<wm:workflowmessages xmlns:wm=\"urn:mirat:tav:workflowmessages\"><downloads>"
      L"<download name=\"Container\" localpath=\"pages\\container.htm\"/>"
      L"<download name=\"hub_js\" localpath=\"../hub.js\"/>"
      L"<download name=\"hub_css\" localpath=\"old.css\"/><download name=\"HUB_CSS\" localpath=\"new.css\"/>"
      L"<download localpath=\"nameless.htm\"/>"
      L"</downloads></wm:workflowmessages>").ok());
  CStaticAssetLocator locator;
  ASSERT_TRUE(locator.Build(document));
  EXPECT_EQ(locator.GetRelativePath(L"container"), L"pages/container.htm");
  // The asset path joins the given folder and the relative path with '/'.
  EXPECT_EQ(locator.GetAssetPath(L"/wf", L"CONTAINER"), L"/wf/pages/container.htm");
  EXPECT_EQ(locator.GetAssetPath(L"/wf", L"hub_js"), L"");
  EXPECT_EQ(locator.GetRelativePath(L"hub_css"), L"new.css");
  EXPECT_EQ(locator.GetRelativePath(L""), L"");
  EXPECT_FALSE(locator.FrameworkAssetsPresent(L"/wf"));
}

// Records what auto-update processing hands it; accepts the ids it is told to.
class RecordingAutoUpdate : public CMsgAutoUpdate {
 public:
  // accept_ids is input that tells Accept which ids to approve. The other fields record the calls.
  struct Log {
    std::vector<WStringEx> setup;
    std::vector<std::pair<WStringEx, WStringEx>> accepted;  // id, detail path
    std::vector<WStringEx> started;
    std::vector<WStringEx> accept_ids;
  };
  explicit RecordingAutoUpdate(Log* log) : log_(log) {}
  // Forwards to the base before recording the key and folder it was given.
  void SetUp(const WStringEx& key, const WStringEx& folder, IDownloadJobLauncher* core,
             WTAVCoreMap* map) override {
    CMsgAutoUpdate::SetUp(key, folder, core, map);
    log_->setup = {key, folder};
  }
  // Every update handed over is recorded, but true is returned only for ids in accept_ids. The
  // silent flag must be true on every call.
  bool Accept(XmlNode message, const WStringEx& detail, bool silent) override {
    EXPECT_TRUE(silent);
    const WStringEx id = message.GetAttribute(L"id");
    log_->accepted.emplace_back(id, detail);
    return std::find(log_->accept_ids.begin(), log_->accept_ids.end(), id) != log_->accept_ids.end();
  }
  void Start(const WStringEx& detail, bool silent) override {
    EXPECT_TRUE(silent);
    log_->started.push_back(detail);
  }

 private:
  Log* log_;
};

class AutoUpdateTest : public StoreTest {
 protected:
  // Auto-update is enabled and each run gets a recorder writing into log_. Only u2 is approved.
  AutoUpdateTest() {
    extractor_.SetAutoUpdate(true);
    extractor_.SetAutoUpdateFactory([this] { return std::make_unique<RecordingAutoUpdate>(&log_); });
    log_.accept_ids = {L"u2"};
  }
  // An Update message whose detail content is written to upd\id.htm.
  static std::string Update(const std::string& id, const std::string& rest = "") {
    return StoreTest::Message(id, 1, "type=\"Update\" " + rest,
                              "<contents><content type=\"detail\" localpath=\"upd\\" + id +
                                  ".htm\">dlx</content></contents>");
  }
  std::string Full(const std::string& messages, const std::string& ids) const {
    return Response("status=\"ok\"", "<messages>" + messages + "</messages><messagelist ids=\"" +
                                         ids + "\"/>");
  }

  RecordingAutoUpdate::Log log_;
};

// u1 and u2 are each handed to Accept once, in order, with their detail localpath. info is not an
// Update, expired is no longer valid, and the second u1 is not handed on again. Only the approved
// u2 is started. The processed list holds both u1 and u2.
TEST_F(AutoUpdateTest, StoredUpdatesAreHandedOnOnce) {
  ASSERT_EQ(Extract(Full(Update("u1") + StoreTest::Message("info", 1) + Update("u2") +
                             Update("expired", "valid-to=\"1000000000\"") +
                             "<message id=\"u1\" type=\"Update\"><contents><content type=\"detail\" "
                             "localpath=\"again.htm\"/></contents></message>",
                         "u1,info,u2,expired")),
            CMsgStatus(0));
  // SetUp receives the product key and the current messages folder.
  EXPECT_EQ(log_.setup, (std::vector<WStringEx>{kProductKey, storage_.GetMessagesFolder(true)}));
  EXPECT_EQ(log_.accepted, (std::vector<std::pair<WStringEx, WStringEx>>{
                               {L"u1", L"upd\\u1.htm"}, {L"u2", L"upd\\u2.htm"}}));
  EXPECT_EQ(log_.started, std::vector<WStringEx>{L"upd\\u2.htm"});
  EXPECT_EQ(extractor_.GetProcessedUpdates(), (WStringList{L"u1", L"u2"}));
  // The detail page was written before it was handed on.
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "upd" / "u2.htm"), "dlx");
}

// Each row blocks processing in one way: the flag is off, the retrieval is preloaded, or the last
// Extract argument withholds permission.
TEST_F(AutoUpdateTest, NotProcessedWhenNotPermitted) {
  struct Case {
    const char* name;
    bool autoupdate_flag;
    bool preloaded;
    bool permitted;
  } const kCases[] = {
      {"flag off", false, false, true},
      {"preloaded retrieval", true, true, true},
      {"not permitted by the caller", true, false, false},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    // Resetting log_ also empties accept_ids, but nothing may reach Accept in these rows anyway.
    log_ = {};
    extractor_.SetAutoUpdate(row.autoupdate_flag);
    const std::string response =
        Response("status=\"ok\"", "<messages>" + Update("u1") + "</messages>",
                 row.preloaded ? "preload_messages" : "messages");
    EXPECT_EQ(Extract(response, row.preloaded, true, row.permitted), CMsgStatus(0));
    EXPECT_TRUE(log_.accepted.empty());
  }
}

}  // namespace
}  // namespace MRTTAV::testing
