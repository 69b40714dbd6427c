// A merge that reads the stored Messages.xml as a skeleton must leave the cache
// the merge of two trees leaves: every file's bytes, the status, and the
// "Update" messages offered to auto-update, for each rule of the merge.
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/retrieval/extraction/extraction_fixture.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

// Remembers the ids and detail pages offered; accepts none.
class OfferRecorder : public CMsgAutoUpdate {
 public:
  // The vector is the fixture's result_.offered and must outlive the recorder.
  explicit OfferRecorder(std::vector<std::string>* offered) : offered_(offered) {}
  bool Accept(XmlNode message, const WStringEx& detail, bool) override {
    // Stored as UTF-8 text "id detail", so mismatches print readably and the order of offers is
    // compared.
    offered_->push_back(platform::WideToUtf8(message.GetAttribute(L"id") + L" " + detail));
    return false;
  }

 private:
  std::vector<std::string>* offered_;
};

// Files are keyed by their full path; both routes write to the same paths, so the keys match
// between runs.
struct Result {
  int status = -1;
  std::map<std::string, std::string> files;  // below the root: bytes
  std::vector<std::string> offered;

  bool operator==(const Result&) const = default;
};

// A stored Messages.xml with a declaration and one message per line.
std::string StoredFile(const std::string& messages) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<messages>\n" + messages + "</messages>\n";
}

// A stored message whose body content element is empty, with no text, pointing at "<id>\body.htm".
std::string Kept(const std::string& id, int timestamp, const std::string& attributes = "") {
  return "  <message id=\"" + id + "\" modified-timestamp=\"" + std::to_string(timestamp) +
         "\" " + attributes + "><contents><content type=\"body\" localpath=\"" + id +
         "\\body.htm\"/></contents></message>\n";
}

std::string Sent(const std::string& id, int timestamp, const std::string& attributes = "") {
  const std::string text = id + " at " + std::to_string(timestamp);
  return "<message id=\"" + id + "\" modified-timestamp=\"" + std::to_string(timestamp) + "\" " +
         attributes + "><contents><content type=\"body\" localpath=\"" + id +
         "\\body.htm\">" + text + "</content><content type=\"detail\" localpath=\"" + id +
         "\\detail.htm\">detail " + text + "</content></contents></message>";
}

// Unlike the extraction test's responses, these have no namespace; `type` lets a case send
// "preload_messages".
std::string Answer(const std::string& messages, const std::string& ids,
                   const std::string& type = "messages") {
  return "<multipart><response type=\"" + type + "\" version=\"1\" status=\"ok\">"
         "<messagelist ids=\"" + ids + "\"/><messages>" + messages +
         "</messages></response></multipart>";
}

constexpr char kUpdate[] = "type=\"Update\"";
constexpr char kInfo[] = "type=\"Info\"";
// The same valid-to value the extraction test marks as expired.
constexpr char kExpired[] = "type=\"Info\" valid-to=\"1000000000\"";
constexpr char kExpiredUpdate[] = "type=\"Update\" valid-to=\"1000000000\"";

// update_only goes to SetUpdateOnly, preloaded selects the preloaded messages folder, and a
// non-empty `blocked` path is made a folder so the content file there cannot be written.
struct Case {
  Case(const char* name, std::string stored, std::string response, int update_only = 0,
       bool preloaded = false, std::string blocked = "")
      : name(name),
        stored(std::move(stored)),
        response(std::move(response)),
        update_only(update_only),
        preloaded(preloaded),
        blocked(std::move(blocked)) {}

  const char* name;
  std::string stored;  // the stored Messages.xml
  std::string response;
  int update_only;
  bool preloaded;
  std::string blocked;  // a content file made a folder, below the messages folder
};

class StreamedMergeTest : public StoreTest {
 protected:
  StreamedMergeTest() {
    extractor_.SetAutoUpdate(true);
    extractor_.SetAutoUpdateFactory(
        [this] { return std::make_unique<OfferRecorder>(&result_.offered); });
  }

  fs::path Target(bool preloaded) const {
    // Preloaded cases store and merge in the storage's preloaded folder instead of the message
    // cache.
    return preloaded ? Folder(storage_.GetPreloadedMessagesFolder()) : MessagesFolder();
  }

  Result Merge(const Case& c, bool streamed) {
    std::error_code ignored;
    // Errors are ignored because any of these folders may not exist yet.
    fs::remove_all(root_.path() / "cache", ignored);
    fs::remove_all(Target(false).parent_path().parent_path(), ignored);
    fs::remove_all(Target(true), ignored);
    const fs::path folder = Target(c.preloaded);
    // Both routes start from the same stored file, and the other folders are removed, so the only
    // difference between runs is the merge route.
    WriteFileBytes(folder / "Messages.xml", c.stored);
    if (!c.blocked.empty()) fs::create_directories(folder / c.blocked);
    result_ = Result();
    // extractor_ persists across cases, so both flags are set on every call.
    extractor_.SetUpdateOnly(c.update_only);
    extractor_.SetStreamedMerge(streamed);
    result_.status = Extract(c.response, c.preloaded).GetCode();
    // Both the cache tree and the preloaded folder are captured, whichever one the case wrote to.
    for (const fs::path& top : {Target(false).parent_path().parent_path(), Target(true)}) {
      if (!fs::exists(top)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(top)) {
        result_.files[entry.path().string()] =
            entry.is_regular_file() ? ReadFileBytes(entry.path()) : "<folder>";
      }
    }
    return result_;
  }

  Result result_;
};

TEST_F(StreamedMergeTest, LeavesTheCacheTheTreeMergeLeaves) {
  const Case cases[] = {
      {"newer replaces, older and equal stay, new appended, unlisted pruned",
       StoredFile(Kept("a", 10) + Kept("b", 10) + Kept("c", 10) + Kept("d", 10) +
              Kept("e", 10, kUpdate)),
       Answer(Sent("a", 20) + Sent("b", 5) + Sent("c", 10) + Sent("f", 10), "a,b,c,e,f")},
      {"duplicates in the response, in order",
       StoredFile(Kept("x", 10) + Kept("w", 10)),
       Answer(Sent("x", 20) + Sent("x", 30) + Sent("x", 25) + Sent("y", 5) + Sent("y", 5) +
                  Sent("y", 6) + "<message modified-timestamp=\"1\"/><message/>",
              "x,y,w,")},
      {"invalid stored and response messages go",
       StoredFile(Kept("a", 10, kExpired) + Kept("b", 10) + Kept("u1", 10, kExpiredUpdate) +
              Kept("k", 10)),
       Answer(Sent("c", 20, kExpired) + Sent("b", 20, kExpired) + Sent("k", 5, kExpired),
              "a,b,c,u1,k")},
      {"\"Update\" messages offered to auto-update",
       StoredFile(Kept("u1", 10, kUpdate) + Kept("u2", 10, kUpdate) + Kept("i1", 10, kInfo) +
              Kept("u4", 10, kUpdate)),
       Answer(Sent("u1", 20, kUpdate) + Sent("u3", 10, kUpdate) + Sent("u2", 5, kUpdate) +
                  Sent("u5", 10, kExpiredUpdate),
              "u1,u2,u3,u5")},
      {"update mode merges \"Update\" messages only, at timestamp 0",
       StoredFile(Kept("a", 10, kInfo) + Kept("u1", 10, kUpdate) + Kept("u2", 10, kExpiredUpdate) +
              Kept("x", 10, kExpired)),
       Answer(Sent("a", 20, kInfo) + Sent("u1", 20, kUpdate) + Sent("u3", 5, kUpdate) +
                  Sent("u3", 7, kUpdate) + Sent("n", 1, kInfo),
              "a,u1,u2,u3,x,n"),
       1},
      {"the response's downloads element replaces the stored one",
       StoredFile(Kept("a", 10) + "  <downloads version=\"old\"/>\n" + Kept("b", 10)),
       Answer(Sent("b", 20) + "<downloads version=\"new\"/>" + Sent("c", 1), "a,b,c")},
      {"a downloads element the store lacked is appended before the merged messages",
       StoredFile(Kept("a", 10)), Answer("<downloads version=\"new\"/>" + Sent("b", 1), "a,b")},
      {"a stored downloads element stays when the response has none",
       StoredFile("  <downloads version=\"old\"/>\n" + Kept("a", 10)), Answer(Sent("a", 11), "a")},
      {"runs split by a comment",
       StoredFile(Kept("a", 10) + "  <!-- between -->\n" + Kept("b", 10) + Kept("c", 10)),
       Answer(Sent("b", 20), "a,b,c")},
      {"every stored message replaced",
       StoredFile(Kept("a", 10) + Kept("b", 10)), Answer(Sent("a", 20) + Sent("b", 20), "a,b")},
      {"nothing left", StoredFile(Kept("a", 10)), Answer(Sent("b", 20), "")},
      {"a stored document without messages", StoredFile(""), Answer(Sent("b", 20), "b")},
      {"a root with attributes and no declaration",
       "<messages version=\"2\" xmlns:x=\"urn:x\">" + Kept("a", 10) + Kept("b", 10) +
           "</messages>",
       Answer(Sent("b", 20), "a,b")},
      {"preloaded: every id kept, the last copy of each",
       StoredFile(Kept("a", 10) + Kept("b", 10)),
       Answer(Sent("a", 20) + "<message/><message n=\"2\"/>" + Sent("c", 5) + Sent("c", 6) +
                  // One without an id is looked up by the empty id.
                  "<message id=\"\" modified-timestamp=\"2\"/><message modified-timestamp=\"1\"/>",
              "", "preload_messages"),
       0, true},
      {"a stored id twice: merged as trees",
       StoredFile(Kept("a", 10) + Kept("a", 12, kExpired) + Kept("b", 10)),
       Answer(Sent("a", 11) + Sent("b", 9), "a,b")},
      {"text beside the stored messages: merged as trees",
       "<messages>text" + Kept("a", 10) + "</messages>", Answer(Sent("b", 20), "a,b")},
      {"a message inside a stored message: merged as trees",
       StoredFile("  <message id=\"a\" modified-timestamp=\"10\"><x><message id=\"b\" "
              "modified-timestamp=\"10\"/></x></message>\n"),
       Answer(Sent("b", 20), "a,b")},
      {"a content file that cannot be written stops the merge",
       StoredFile(Kept("a", 10) + Kept("b", 10)),
       Answer(Sent("a", 20) + Sent("b", 20) + Sent("c", 1), "a,b,c"), 0, false,
       "b/body.htm"},
      {"a stored file that is not well-formed",
       "<messages>" + Kept("a", 10) + "<message id=\"b\">", Answer(Sent("a", 20), "a")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tree merge runs first and is the reference for the streamed run.
    const Result trees = Merge(c, false);
    const Result streamed = Merge(c, true);
    EXPECT_EQ(streamed.status, trees.status);
    EXPECT_EQ(streamed.files, trees.files);
    EXPECT_EQ(streamed.offered, trees.offered);
  }
}

// The cases above must show what they claim: the rules really act on them.
TEST_F(StreamedMergeTest, TheCasesExerciseTheRules) {
  // a is newer in the response, b older, and d is not listed.
  const Case replaced{"", StoredFile(Kept("a", 10) + Kept("b", 10) + Kept("d", 10)),
                      Answer(Sent("a", 20) + Sent("b", 5), "a,b")};
  EXPECT_EQ(Merge(replaced, true).status, 0);
  // The kept b comes before the replaced a, and d, not listed, is gone.
  EXPECT_EQ(StoredMessageIds(), "b,a");
  EXPECT_EQ(StoredAttribute("a", "modified-timestamp"), "20");
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "a" / "body.htm"), "a at 20");
  // The stored b is kept, and since Kept gives it no text, no body file is written for it.
  EXPECT_FALSE(fs::exists(MessagesFolder() / "b" / "body.htm"));

  // Only u3 is listed; u1 is sent newer, and u2 is stored but not sent.
  const Case updates{"", StoredFile(Kept("u1", 10, kUpdate) + Kept("u2", 10, kUpdate)),
                     Answer(Sent("u3", 1, kUpdate) + Sent("u1", 20, kUpdate), "u3")};
  const Result offered = Merge(updates, true);
  EXPECT_EQ(StoredMessageIds(), "u3");
  ASSERT_EQ(offered.offered.size(), 3u);
  // The expected order is u2, then u3, then u1.
  EXPECT_EQ(offered.offered[0].substr(0, 3), "u2 ");
  EXPECT_EQ(offered.offered[1].substr(0, 3), "u3 ");
  EXPECT_EQ(offered.offered[2].substr(0, 3), "u1 ");

  // The stored file lacks its closing tag.
  const Case broken{"", "<messages>" + Kept("a", 10), Answer(Sent("a", 20), "a")};
  EXPECT_EQ(Merge(broken, true).status, CMsgStatus::kInvalidXml);
  // A failed merge leaves the stored Messages.xml byte for byte as it was.
  EXPECT_EQ(ReadFileBytes(MessagesFolder() / "Messages.xml"), broken.stored);
}

}  // namespace
}  // namespace MRTTAV::testing
