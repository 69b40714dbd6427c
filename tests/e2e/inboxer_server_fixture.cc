/*
 * Builds the catalog documents tavserver serves and runs the fixture the end-to-end tests share.
 * The constructor copies the Inboxer binary under the test's root beside an Inboxer.ini and seeds
 * the catalog. Writer methods fill catalog files, StartServer launches the server on them, and
 * RunInboxer starts the copied program. The remaining accessors expose the paths, arguments and
 * server records that tests compare against. server_url_ stays empty until StartServer succeeds,
 * so ServerUrl, InboxerArguments and ExpectedReport only carry a URL after that call.
 */
#include "tests/e2e/inboxer_server_fixture.h"

#include <algorithm>
#include <sstream>

#include "tav/platform/text.h"
#include "tests/app/folder_snapshot.h"

namespace MRTTAV::testing {
namespace {

namespace fs = std::filesystem;

// License and source joined by an underscore, matching kLicense and kSource; both the catalog and
// the user folders nest under this name, so it must change with them.
constexpr char kProductFolder[] = "1111_2222";
constexpr char kServletPath[] = "/servlet/MessageCenterServer";
// The first lines every run prints; ExpectedReport starts with them.
constexpr char kBanner[] = "Mirat Inboxer\nVersion 11.1 using QELD11.1\n\n";

}  // namespace

// The id doubles as the title and as the folder of localpath, so InlineMessage("welcome", 1, "x")
// is stored at welcome/body.html. The body sits inside CDATA, so markup in it needs no escaping.
std::string InlineMessage(const std::string& id, int timestamp, const std::string& body) {
  return "<message id=\"" + id + "\" type=\"Info\" modified-timestamp=\"" +
         std::to_string(timestamp) + "\" title=\"" + id +
         "\"><contents><content type=\"body\" localpath=\"" + id + "/body.html\"><![CDATA[" +
         body + "]]></content></contents></message>\n";
}

// The content element stays empty, and the download's localpath equals the content's, so the
// fetched file becomes body.html. For example, ("page", 1, "f/page.html") fetches
// /content/f/page.html, which WriteContent("f/page.html", ...) provides.
std::string DownloadMessage(const std::string& id, int timestamp, const std::string& file) {
  return "<message id=\"" + id + "\" type=\"Info\" modified-timestamp=\"" +
         std::to_string(timestamp) + "\" title=\"" + id +
         "\"><contents><content type=\"body\" localpath=\"" + id +
         "/body.html\"/></contents><downloads><download url=\"/content/" + file +
         "\" localpath=\"" + id + "/body.html\"/></downloads></message>\n";
}

// An empty vector yields a messages element with no children.
std::string MessagesDocument(const std::vector<std::string>& messages) {
  std::string document = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<messages>\n";
  for (const std::string& message : messages) document += message;
  return document + "</messages>\n";
}

InboxerServerTest::InboxerServerTest()
    : program_(root_.path() / "bin" / "Inboxer"),
      catalog_(root_.path() / "catalog"),
      record_(root_.path() / "record") {
  // Keeping the program in its own folder lets Inboxer.ini sit beside it, where the program looks
  // for its settings.
  fs::create_directories(program_.parent_path());
  fs::copy_file(INBOXER_BINARY, program_);
  WriteFileBytes(program_.parent_path() / "Inboxer.ini",
                 "registrykey=SOFTWARE\\Mirat\\Inboxer\nproductid=Inboxer\n");
  // Writing catalog.ini makes the catalog folder exist before StartServer passes it to the server.
  WriteCatalogFile("catalog.ini", "[catalog]\n");
}

void InboxerServerTest::WriteCatalogFile(const std::string& relative, const std::string& bytes) {
  WriteFileBytes(catalog_ / relative, bytes);
}

void InboxerServerTest::WriteMessages(const std::string& document) {
  WriteCatalogFile(std::string(kProductFolder) + "/en/messages.xml", document);
}

void InboxerServerTest::WritePreload(const std::string& document) {
  WriteCatalogFile(std::string(kProductFolder) + "/en/preload.xml", document);
}

void InboxerServerTest::WriteLanguageSettings(const std::string& ini) {
  WriteCatalogFile(std::string(kProductFolder) + "/en/product.ini", ini);
}

void InboxerServerTest::WriteContent(const std::string& name, const std::string& bytes) {
  WriteCatalogFile("content/" + name, bytes);
}

bool InboxerServerTest::StartServer() {
  // Listening on port 0 lets the system choose a free port; base_url reports the one chosen.
  if (!server_.Start({"--listen", "127.0.0.1:0", "--catalog", catalog_.string(), "--record",
                      record_.string()},
                     root_.path() / "tavserver.err")) {
    return false;
  }
  // Set only on success, so a failed start leaves the previous URL in place.
  server_url_ = server_.base_url() + kServletPath;
  return true;
}

std::string InboxerServerTest::ServerUrl() const { return server_url_; }

std::vector<std::string> InboxerServerTest::InboxerArguments(
    const std::vector<std::string>& extra) const {
  // The identity switches and -r come first; extra switches are appended after them.
  std::vector<std::string> arguments = {std::string("-c") + kLicense, std::string("-s") + kSource,
                                        std::string("-l") + kLanguage, "-r" + server_url_};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

tools::SystemPtr InboxerServerTest::OpenProduct() const {
  tools::ProductIdentity identity;
  identity.ini_file = platform::Utf8ToWide((program_.parent_path() / "Inboxer.ini").string());
  identity.license = platform::Utf8ToWide(kLicense);
  identity.source = platform::Utf8ToWide(kSource);
  identity.language = platform::Utf8ToWide(kLanguage);
  platform::StatusOr<tools::SystemPtr> opened = tools::OpenProduct(identity);
  // A failure is recorded without aborting the test, and the caller receives null.
  EXPECT_TRUE(opened.ok()) << opened.status().message();
  if (!opened.ok()) return nullptr;
  return std::move(opened).value();
}

ProgramResult InboxerServerTest::RunInboxer(const std::vector<std::string>& extra) {
  return RunProgram(program_, InboxerArguments(extra));
}

std::string InboxerServerTest::ExpectedReport(bool preloaded) const {
  // With the defaults this yields the banner, a blank line, "Retrieving messages from ", then the
  // URL on its own line, then the license, source and language lines, and a blank line.
  return std::string(kBanner) + "\nRetrieving " + (preloaded ? "preloaded " : "") +
         "messages from \n" + server_url_ + "\nLicense ID:    " + kLicense +
         "\nSource ID:     " + kSource + "\nLanguage Code: " + kLanguage + "\n\n";
}

std::vector<std::string> InboxerServerTest::RecordedRequests() const {
  std::vector<std::string> lines;
  std::istringstream log(ReadFileBytes(record_ / "requests.log"));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

std::vector<fs::path> InboxerServerTest::RecordedPosts() const {
  std::vector<fs::path> posts;
  // The error_code overload returns an empty list when the record folder does not exist yet,
  // instead of throwing.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(record_, error)) {
    if (entry.path().filename().string().ends_with("-post.xml")) posts.push_back(entry.path());
  }
  // Entries are sorted by full path, which orders them by file name.
  std::sort(posts.begin(), posts.end());
  return posts;
}

fs::path InboxerServerTest::LanguageFolder() const {
  return root_.path() / "user/Mirat/Messages" / kProductFolder / kLanguage;
}

fs::path InboxerServerTest::CacheMessages() const {
  return LanguageFolder() / "MessageCache2/Messages";
}

fs::path InboxerServerTest::PreloadedLanguageFolder() const {
  return root_.path() / "common/Mirat/Messages" / kProductFolder / kLanguage;
}

fs::path InboxerServerTest::PreloadedMessages() const {
  return PreloadedLanguageFolder() / "MessageCache1/Messages";
}

std::vector<std::string> InboxerServerTest::LanguageFolderNeighbours() const {
  std::vector<std::string> names = EntryNames(LanguageFolder().parent_path());
  // Removed because every run writes it, so a clean result is just {"en"}.
  std::erase(names, "Message.policy");
  return names;
}

std::string LastLine(const std::string& out) {
  std::string text = out;
  // The trailing line end is dropped first, so "a\nb\n" yields "b". Text with no newline is
  // returned whole, and empty input stays empty.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t newline = text.rfind('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

}  // namespace MRTTAV::testing
