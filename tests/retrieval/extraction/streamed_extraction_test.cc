// A response whose messages are read again from its file as they are stored must
// leave the very cache a response loaded whole leaves: every file's bytes, after a
// first retrieval (the new Messages.xml) and after a second (the merge), with the
// same "Update" messages handed to auto-update processing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/platform/net/transfer_cancellation.h"
#include "framework/retrieval/extraction/streamed_response.h"
#include "framework/transport/exchange_limits.h"
#include "tests/retrieval/extraction/extraction_fixture.h"
#include "tests/support/test_http_server.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

// Path below the folder to the file's bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // A cache that was never created gives an empty map rather than an iterator error, so two runs
  // that both store nothing still compare equal.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    // Folders are recorded with a marker instead of bytes, so an empty folder left by one route
    // and not by the other still makes the snapshots differ; std::map keeps the names sorted, so
    // the order in which the directory is walked does not matter.
    files[name] = entry.is_regular_file() ? ReadFileBytes(entry.path()) : "<folder>";
  }
  return files;
}

// Hands nothing on; remembers the ids offered.
class OfferedUpdates : public CMsgAutoUpdate {
 public:
  // The vector belongs to the fixture's outcome_ and must outlive every recorder the factory
  // makes.
  explicit OfferedUpdates(std::vector<WStringEx>* offered) : offered_(offered) {}
  bool Accept(XmlNode message, const WStringEx& detail, bool) override {
    // Each offer is kept as the message id, a space, then the detail, so two runs compare on both
    // the id and the detail page in the order they were offered.
    offered_->push_back(message.GetAttribute(L"id") + L" " + detail);
    return false;
  }

 private:
  std::vector<WStringEx>* offered_;
};

// Everything one run leaves behind; the statuses start at -1 so a run that never reached a step
// cannot pass for success (0).
struct Outcome {
  int first_status = -1;
  int second_status = -1;
  std::map<std::string, std::string> after_first;
  std::map<std::string, std::string> after_second;
  std::vector<WStringEx> offered;

  // The defaulted comparison covers every field, so a single EXPECT_EQ checks statuses, both
  // snapshots and the offers together.
  bool operator==(const Outcome&) const = default;
};

class StreamedExtractionTest : public StoreTest {
 protected:
  StreamedExtractionTest() {
    // The server must be running before any Url call, since the responses embed its addresses; the
    // two files it serves hold "file a" and "file b".
    EXPECT_TRUE(server_.Start());
    server_.Put("/files/a.bin", "file a");
    server_.Put("/files/b.bin", "file b");
    extractor_.SetAutoUpdate(true);
    // Each recorder writes into outcome_.offered; Run resets outcome_ by assignment, which keeps
    // the same member object, so the captured pointer stays valid across runs.
    extractor_.SetAutoUpdateFactory(
        [this] { return std::make_unique<OfferedUpdates>(&outcome_.offered); });
  }

  // The snapshot root sits two levels above the messages folder, so keys read like
  // "MessageCache2/Messages/Messages.xml" and anything stored beside the messages folder is
  // compared as well.
  fs::path Cache() const { return MessagesFolder().parent_path().parent_path(); }

  // Extracts the response from its file, loaded whole or as a skeleton.
  int ExtractFile(const std::string& response, bool streamed_route, bool expect_streamed) {
    // Each call overwrites the same response file, so the second extraction of a run reads its own
    // response.
    const fs::path file = root_.path() / "response.xml";
    WriteFileBytes(file, response);
    XmlDocument document;
    StreamedResponse streamed;
    // The streamed route goes through LoadResponseDocument, which may also fill a skeleton; the
    // other route loads the whole tree with LoadXmlFile.
    CMsgStatus loaded = streamed_route
                            ? LoadResponseDocument(file.wstring(), false, document, streamed)
                            : LoadXmlFile(document, file.wstring());
    // Load failures are offset by 100 to keep them apart from extraction codes; a response cut
    // mid-element, for example, returns 100 + kInvalidXml.
    if (!loaded.IsSuccess()) return 100 + loaded.GetCode();
    // A skeleton must exist exactly when the streamed route is taken and the case expects
    // streaming; the whole-tree route never has one.
    EXPECT_EQ(streamed.skeleton != nullptr, streamed_route && expect_streamed);
    // The extractor is given a pointer to a local object, so it is cleared right after Extract,
    // before that object goes out of scope.
    extractor_.SetStreamedResponse(&streamed);
    const int code = extractor_.Extract(document, false, true, true).GetCode();
    extractor_.SetStreamedResponse(nullptr);
    return code;
  }

  Outcome Run(const std::string& first, const std::string& second, bool streamed_route,
              bool expect_streamed = true) {
    // Clearing the cache makes the first extraction a fresh store and the second a merge over what
    // the first left.
    fs::remove_all(Cache());
    // Resetting drops the statuses, snapshots and offers of an earlier run, so each returned
    // Outcome holds only this run's results.
    outcome_ = Outcome();
    outcome_.first_status = ExtractFile(first, streamed_route, expect_streamed);
    outcome_.after_first = Snapshot(Cache());
    // The second extraction merges into the cache exactly as the first left it; the snapshot
    // between the two is taken before that merge.
    outcome_.second_status = ExtractFile(second, streamed_route, expect_streamed);
    outcome_.after_second = Snapshot(Cache());
    return outcome_;
  }

  std::string Url(const std::string& path) const { return server_.Url(path); }

  ContentServer server_;
  // Filled by Run and by the recorders the auto-update factory creates.
  Outcome outcome_;
};

// The x prefix is declared on the root, so attributes such as x:origin and x:n parse; `rest` goes
// after the messages element, inside the response.
std::string Responded(const std::string& messages, const std::string& ids,
                      const std::string& rest = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<multipart xmlns:x=\"urn:x\"><response type=\"messages\" status=\"ok\" version=\"1\">"
         "<messagelist ids=\"" + ids + "\"/>\n<messages x:origin=\"server\">\n" + messages +
         "</messages>" + rest + "</response><trackingids ibrtrackingid=\"7\"/></multipart>\n";
}

// The body content is CDATA holding UTF-8 text (an e with an acute accent), stored at
// "<id>\body.htm"; `children` follow the contents element inside the message.
std::string Item(const std::string& id, int timestamp, const std::string& attributes,
                    const std::string& children = "") {
  return "<message id=\"" + id + "\" modified-timestamp=\"" + std::to_string(timestamp) + "\" " +
         attributes + ">\n  <contents><content type=\"body\" localpath=\"" + id +
         "\\body.htm\"><![CDATA[<p>body of " + id + " \xC3\xA9</p>]]></content></contents>" +
         children + "</message>\n";
}

TEST_F(StreamedExtractionTest, CacheMatchesTheWholeTreeRoute) {
  const std::string download_a = "<downloads><download url=\"" + Url("/files/a.bin") +
                                 "\" localpath=\"files\\a.bin\"/></downloads>";
  const std::string download_b = "<downloads><download url=\"" + Url("/files/b.bin") +
                                 "\" localpath=\"b.bin\"/></downloads>";
  const std::string workflow =
      "<wm:workflowmessages xmlns:wm=\"urn:mirat:tav:workflowmessages\">"
      "<wm:workflowmessage id=\"w1\"/><wm:workflowmessage id=\"w2\"/></wm:workflowmessages>"
      "<workflowmessagelist ids=\"w1\"/>";
  // The first response mixes escaped and UTF-8 attribute text, a comment between messages, an
  // unlisted message, an id given twice with a later timestamp, expired messages, "Update"
  // messages, downloads and workflow elements after the messages.
  const std::string first = Responded(
      Item("a", 10, "type=\"Info\" title=\"A &amp; &lt;a&gt; caf\xC3\xA9\"", download_a) +
          Item("u1", 10, "type=\"Update\"",
                  "<contents><content type=\"detail\" localpath=\"upd\\u1.htm\">dlx</content>"
                  "</contents>") +
          "<!-- a comment splits the run -->" +
          Item("gone", 10, "type=\"Info\"") +  // not listed
          Item("dup", 10, "type=\"Info\" n=\"first\"") +
          Item("old", 10, "type=\"Info\" valid-to=\"1000000000\"") +  // expired
          Item("u2", 10, "type=\"Update\" valid-to=\"1000000000\"") +
          Item("dup", 11, "type=\"Info\" n=\"second\""),
      "a,u1,dup,old,u2", download_b + workflow);
  // The second response brings a newer "a", an older "dup", a new "Update" message, an unchanged
  // u1, and lists "old", which it no longer sends.
  const std::string second = Responded(
      Item("a", 20, "type=\"Info\" title=\"newer\"") + Item("dup", 5, "type=\"Info\"") +
          Item("new", 20, "type=\"Update\"") + Item("u1", 10, "type=\"Update\""),
      "a,dup,new,u1,old", download_b);

  // The whole-tree run is the reference; the assertions that follow make sure it really wrote a
  // Messages.xml and fetched a download, so the comparison is not between two empty caches.
  const Outcome tree = Run(first, second, false);
  ASSERT_EQ(tree.first_status, 0);
  ASSERT_EQ(tree.second_status, 0);
  ASSERT_TRUE(tree.after_first.count("MessageCache2/Messages/Messages.xml"));
  EXPECT_EQ(tree.after_first.at("MessageCache2/Messages/files/a.bin"), "file a");
  const Outcome streamed = Run(first, second, true);
  EXPECT_EQ(streamed.first_status, 0);
  // The first status is checked here; the second is only covered by the snapshot after the second
  // run.
  EXPECT_EQ(streamed.after_first, tree.after_first);
  EXPECT_EQ(streamed.after_second, tree.after_second);
  EXPECT_EQ(streamed.offered, tree.offered);
  // Without this, equal but empty offer lists would let the offer comparison pass trivially.
  EXPECT_FALSE(tree.offered.empty());
}

std::string Failed(std::string response) {
  // The response must contain status="ok"; find would give npos otherwise. 11 is the length of
  // that attribute, so only it is swapped.
  return response.replace(response.find("status=\"ok\""), 11, "status=\"no\"");
}

std::string Versioned(std::string response, const std::string& version) {
  // Same scheme as Failed: 11 is the length of version="1", which must be present.
  return response.replace(response.find("version=\"1\""), 11, "version=\"" + version + "\"");
}

// Responses the streamed loading leaves whole, and those it streams at their edges.
TEST_F(StreamedExtractionTest, OtherResponsesStoreAsBefore) {
  // `streamed` states whether the streamed route is expected to produce a skeleton for that
  // response.
  const struct {
    const char* name;
    std::string response;
    bool streamed;
  } cases[] = {
      {"a message in a namespace",
       Responded("<message id=\"a\" x:n=\"1\"/>", "a"), false},
      {"a failed status", Failed(Responded(Item("a", 1, ""), "a")), false},
      {"no message listed: an empty document", Responded(Item("a", 1, ""), ""), true},
      {"version 3 answered without redirects",
       Versioned(Responded(Item("a", 1, "") + Item("b", 1, ""), "b"), "3"), true},
      {"version 3, a failed status", Versioned(Failed(Responded(Item("a", 1, ""), "a")), "3"), false},
      {"no messages at all", Responded("", ""), false},
      {"text beside the messages", Responded("text" + Item("a", 1, ""), "a"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each response serves as both first and second, so the second extraction merges the same
    // content over itself.
    const Outcome tree = Run(c.response, c.response, false);
    // Only this run passes the case's expectation; the whole-tree run never produces a skeleton,
    // whatever the flag.
    const Outcome streamed = Run(c.response, c.response, true, c.streamed);
    EXPECT_EQ(streamed, tree);
  }
}

TEST_F(StreamedExtractionTest, ContentThatCannotBeWrittenFailsWithoutSaving) {
  fs::remove_all(Cache());
  // A folder at a's body path makes writing that content fail.
  fs::create_directories(MessagesFolder() / "a" / "body.htm");
  const std::string response = Responded(Item("a", 1, "") + Item("b", 1, ""), "a,b");
  EXPECT_EQ(ExtractFile(response, true, true), CMsgStatus::kExtractionFailed);
  // b's content is still written even though the extraction fails, and the Messages.xml check
  // below shows that the document is not saved.
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "b" / "body.htm"), "<p>body of b \xC3\xA9</p>");
  EXPECT_FALSE(fs::exists(MessagesFolder() / "Messages.xml"));
}

TEST_F(StreamedExtractionTest, TruncatedResponseStoresNothing) {
  const std::string whole = Responded(Item("a", 1, "") + Item("b", 1, ""), "a,b");
  // The cut keeps 20 characters from the start of b's element and so ends inside it, which leaves
  // the document malformed.
  const std::string cut = whole.substr(0, whole.find("<message id=\"b\"") + 20);
  fs::remove_all(Cache());
  // Loading fails before the skeleton check in ExtractFile, so the expect_streamed argument is
  // never tested here.
  EXPECT_EQ(ExtractFile(cut, true, false), 100 + CMsgStatus::kInvalidXml);
  EXPECT_FALSE(fs::exists(MessagesFolder() / "Messages.xml"));
  // Not even the content of message a, which lies wholly before the cut, is stored.
  EXPECT_FALSE(fs::exists(MessagesFolder() / "a"));
}

// Whether an entry of `folder` is the temporary file of a Messages.xml being saved.
bool SavingMessages(const fs::path& folder) {
  // The error_code form ends the loop quietly when the folder does not exist yet, instead of
  // throwing on the server's handler thread.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().string().starts_with(".Messages.xml.")) return true;
  }
  return false;
}

// True once `done` holds, false when `bound` passed first.
template <typename Condition>
bool WaitFor(Condition done, std::chrono::milliseconds bound) {
  // steady_clock keeps the bound unaffected by changes to the wall clock.
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    // Polls every millisecond until the condition holds or the bound passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The listed files download while the messages are written: a reader of the
// cache never finds the new Messages.xml before its files, and inline content at
// the path of a download still replaces the downloaded file.
TEST_F(StreamedExtractionTest, DownloadsEndBeforeTheDocumentAndBeforeContentAtTheirPath) {
  fs::remove_all(Cache());
  // Atomic because the handler sets these on the server's thread while the test thread reads them.
  std::atomic<bool> saving_seen{false};
  std::atomic<bool> document_seen{false};
  TestHttpServer held;
  // The same handler answers both /held and /other, so every download waits on the save.
  held.SetHandler([&](const httplib::Request&, httplib::Response& response) {
    // Held until the messages are being written, then as long as a document put
    // in place too early would take to show.
    saving_seen = WaitFor([&] { return SavingMessages(MessagesFolder()); }, std::chrono::seconds(10));
    // Then a 300 ms window: if Messages.xml appeared in it, the document was put in place before
    // this download answered.
    document_seen = WaitFor([&] { return fs::exists(MessagesFolder() / "Messages.xml"); },
                            std::chrono::milliseconds(300));
    response.set_content("downloaded", "text/plain");
  });
  ASSERT_TRUE(held.Start());
  // The first download targets a\body.htm, the same path as a's inline body, so the final bytes
  // show which write came last.
  const std::string downloads = "<downloads><download url=\"" + held.Url("/held") +
                                "\" localpath=\"a\\body.htm\"/><download url=\"" +
                                held.Url("/other") + "\" localpath=\"f\\other.bin\"/></downloads>";
  const std::string response = Responded(Item("a", 1, "type=\"Info\"", downloads), "a");

  ASSERT_EQ(ExtractFile(response, true, true), CMsgStatus::kSuccess);
  EXPECT_TRUE(saving_seen);
  EXPECT_FALSE(document_seen);
  // The inline body replaces the "downloaded" bytes fetched to the same path.
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "a" / "body.htm"), "<p>body of a \xC3\xA9</p>");
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "f" / "other.bin"), "downloaded");
}

// The downloads of a first save keep to the bounds of the retrieval that stores
// it, and stop with it; the folder of a file not fetched is made all the same.
TEST_F(StreamedExtractionTest, DownloadsKeepToTheRetrievalsLimitsAndCancellation) {
  const std::string downloads =
      "<downloads><download url=\"" + Url("/files/a.bin") +
      "\" localpath=\"f\\a.bin\"/><download url=\"" + Url("/files/none.bin") +
      "\" localpath=\"g\\none.bin\"/></downloads>";
  const std::string response = Responded(Item("a", 1, "type=\"Info\"", downloads), "a");
  ExchangeLimits small;
  // Three bytes is less than the six of "file a", so that download goes over the limit.
  small.max_response_bytes = 3;
  platform::TransferCancellation cancelled;
  // Cancelled before the extraction starts, so the retrieval is already stopped when the downloads
  // begin.
  cancelled.Cancel();
  const struct {
    const char* name;
    const ExchangeLimits* limits;
    const platform::TransferCancellation* token;
    size_t requests;  // of the two files
  } cases[] = {
      {"no bounds", nullptr, nullptr, 2},
      {"a file larger than the limit", &small, nullptr, 2},
      {"a cancelled retrieval", nullptr, &cancelled, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Cache());
    // Requests are counted as a difference, since the server keeps them across cases and tests.
    const size_t requests_before = server_.RequestedPaths().size();
    std::optional<ScopedExchangeLimits> limits;
    // The optional guards apply only to their own case and are removed when the loop iteration
    // ends.
    if (c.limits != nullptr) limits.emplace(*c.limits);
    std::optional<platform::ScopedTransferCancellation> watch;
    if (c.token != nullptr) watch.emplace(*c.token);

    EXPECT_EQ(ExtractFile(response, true, true), CMsgStatus::kSuccess);

    // Under the limit both files are still requested (2); a cancelled retrieval requests neither
    // (0).
    EXPECT_EQ(server_.RequestedPaths().size() - requests_before, c.requests);
    // Only the unbounded, uncancelled case keeps a.bin; the limit and the cancellation each leave
    // it unsaved.
    const bool fetched = c.limits == nullptr && c.token == nullptr;
    EXPECT_EQ(fs::exists(MessagesFolder() / "f" / "a.bin"), fetched);
    if (fetched) {
      EXPECT_EQ(ReadFileBytes(MessagesFolder() / "f" / "a.bin"), "file a");
    }
    EXPECT_TRUE(fs::is_directory(MessagesFolder() / "f"));
    // The folder for none.bin is made even though no file ever arrives in it.
    EXPECT_TRUE(fs::is_directory(MessagesFolder() / "g"));
    EXPECT_FALSE(fs::exists(MessagesFolder() / "g" / "none.bin"));
  }
}

// A first save into a folder that held nothing asks about no old file; one named
// twice still asks with its first download's date, and a file already in the
// folder is asked about as always.
TEST_F(StreamedExtractionTest, FirstSaveAsksAboutTheFilesThereOnly) {
  // Listing this element more than once names the same target file several times.
  const std::string download = "<download url=\"" + Url("/files/a.bin") + "\" localpath=\"f\\a.bin\"/>";
  const struct {
    const char* name;
    bool file_before;
    int times_listed;
    std::vector<bool> asked;  // whether each request carried If-Modified-Since
  } cases[] = {
      {"an empty folder", false, 1, {false}},
      {"a file named twice", false, 2, {false, true}},
      {"a file there before", true, 1, {true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Cache());
    if (c.file_before) {
      // An "old" file placed beforehand means the first request concerns a file already in the
      // folder.
      fs::create_directories(MessagesFolder() / "f");
      WriteFileBytes(MessagesFolder() / "f" / "a.bin", "old");
    }
    std::string downloads = "<downloads>";
    for (int i = 0; i < c.times_listed; ++i) downloads += download;
    downloads += "</downloads>";
    // Requests recorded before this case are skipped, so `asked` holds only this case's requests,
    // in order.
    const size_t requests_before = server_.Requests().size();

    ASSERT_EQ(ExtractFile(Responded(Item("a", 1, "type=\"Info\"", downloads), "a"), true, true),
              CMsgStatus::kSuccess);

    const std::vector<RecordedRequest> requests = server_.Requests();
    std::vector<bool> asked;
    for (size_t i = requests_before; i < requests.size(); ++i) {
      // A request counts as having asked about an old file when its If-Modified-Since header is
      // present and non-empty.
      asked.push_back(!requests[i].Header("If-Modified-Since").empty());
    }
    EXPECT_EQ(asked, c.asked);
    // In every case the server's bytes end up in the file, replacing "old" where it was there
    // before.
    EXPECT_EQ(ReadFileBytes(MessagesFolder() / "f" / "a.bin"), "file a");
  }
}

}  // namespace
}  // namespace MRTTAV::testing
