/*
 * Sets up what the engine tests share: each test gets a fresh log, the catalog written below its
 * temporary root, and a module folder. StartServer runs a tavserver on that catalog and writes its
 * URL under the product key, so StartServer or UseServer must come before MakeMessageData, which
 * builds the product context for that key. TearDown releases the message data before it stops the
 * server. The remaining helpers read back what a run leaves behind: recorded posts, stored ids,
 * registry values, leftover response files and the log.
 */
#include "tests/retrieval/engine_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "tav/override_data.h"
#include "tav/logger.h"
#include "tav/registry.h"
#include "tav/platform/text.h"
#include "tav/registry_names.h"

namespace MRTTAV::testing {

namespace fs = std::filesystem;

// The condition is checked before the deadline is, so a condition that is already true succeeds
// even with a zero timeout; after that it is checked every 5 ms until the deadline passes.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The folder 1111_2222 matches license 1111 and source 2222, which MakeMessageData sets as
// overrides, and en matches the language override.
void WriteEngineCatalog(const fs::path& folder) {
  WriteFileBytes(folder / "1111_2222/product.ini",
                 "[cookies]\n"
                 "session = s-1\n"
                 "[policies]\n"
                 "communication_request_type_ft = disable\n"
                 "[trackingids]\n"
                 "ibrtrackingid = ibr-7\n"
                 "trialtrackingid = trial-7\n");
  // m1's body is inline, escaped text, while m2 has no inline body and lists a download instead,
  // whose file is written at the end of this function.
  WriteFileBytes(folder / "1111_2222/en/messages.xml",
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                 "<messages>\n"
                 "  <message id=\"m1\" type=\"Info\" modified-timestamp=\"100\" title=\"One\">\n"
                 "    <contents><content type=\"body\" localpath=\"m1/body.html\">"
                 "&lt;p&gt;one&lt;/p&gt;</content></contents>\n"
                 "  </message>\n"
                 "  <message id=\"m2\" type=\"Info\" modified-timestamp=\"300\">\n"
                 "    <contents><content type=\"body\" localpath=\"m2/body.html\"/></contents>\n"
                 "    <downloads><download url=\"/content/m2.html\" localpath=\"m2/body.html\"/>"
                 "</downloads>\n"
                 "  </message>\n"
                 "</messages>\n");
  WriteFileBytes(folder / "1111_2222/en/preload.xml",
                 "<messages><message id=\"p1\" type=\"Info\" modified-timestamp=\"1\">"
                 "<contents><content type=\"body\" localpath=\"p1.html\">p</content></contents>"
                 "</message></messages>\n");
  WriteFileBytes(folder / "content/m2.html", kM2Content);
}

// The logger is reset before Initialize so that this test's log starts empty; the bin folder is
// the module folder that MakeMessageData passes to CreateCore.
void EngineTest::SetUp() {
  CTAVLogger::ResetForTesting();
  CTAVLogger::Initialize();
  WriteEngineCatalog(CatalogPath());
  fs::create_directories(root_.path() / "bin");
}

// data_ goes first because releasing it stops its threads, which may still be using the server;
// server_ is null when the test started no server.
void EngineTest::TearDown() {
  data_.reset();
  if (server_) server_->Stop();
}

// An empty relative path gives the catalog root itself, with no trailing separator.
fs::path EngineTest::CatalogPath(const std::string& relative) const {
  return relative.empty() ? root_.path() / "catalog" : root_.path() / "catalog" / relative;
}

void EngineTest::WriteCatalogFile(const std::string& relative, const std::string& text) const {
  WriteFileBytes(CatalogPath(relative), text);
}

void EngineTest::SetLanguageSettings(const std::string& ini) const {
  // This replaces the whole en product.ini, so earlier settings written there are lost.
  WriteCatalogFile("1111_2222/en/product.ini", ini);
}

void EngineTest::StartServer() {
  tavserver::ServerOptions options;
  // Port 0 makes the operating system choose a free port; ServerUrl later reads the chosen one
  // through BaseUrl.
  options.port = 0;
  options.catalog = CatalogPath();
  options.record = root_.path() / "record";
  server_ = std::make_unique<tavserver::MessageServer>(options);
  std::string error;
  // An ASSERT in a void helper only returns from the helper, so after a failed start the calling
  // test goes on, but UseServer is not reached.
  ASSERT_TRUE(server_->Start(&error)) << error;
  UseServer(ServerUrl());
}

// Requires StartServer to have run, since server_ is dereferenced.
std::string EngineTest::ServerUrl() const { return server_->BaseUrl() + kServletPath; }

void EngineTest::UseServer(const std::string& url, const WStringEx& key) {
  ASSERT_TRUE(
      RegWriteString(HKEY_LOCAL_MACHINE, key, kMessageServerUrlValue, WStringEx::FromUtf8(url)));
}

std::string EngineTest::ClosedPortUrl() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // Port 1 is used when the socket cannot be created, bound or read back.
  int port = 1;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) close(fd);
  return "http://127.0.0.1:" + std::to_string(port) + kServletPath;
}

std::vector<std::string> EngineTest::RecordedPosts() const {
  std::vector<fs::path> files;
  const fs::path folder = root_.path() / "record";
  if (fs::exists(folder)) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      // The size check excludes a file named only "-post.xml" and keeps substr within the name.
      if (name.size() > 9 && name.substr(name.size() - 9) == "-post.xml") files.push_back(entry);
    }
  }
  // Sorting by path orders the posts by their file names.
  std::sort(files.begin(), files.end());
  std::vector<std::string> posts;
  for (const fs::path& file : files) posts.push_back(ReadFileBytes(file));
  return posts;
}

// On a failed create or a null core, the EXPECT records the failure and the object is returned as
// it is, so callers must allow for a null or unconfigured result.
MessageDataPtr EngineTest::MakeMessageData(const WStringEx& key) {
  MessageDataPtr data(CMessageData::Create());
  EXPECT_NE(data, nullptr);
  if (!data) return data;
  // The product's own source, as an installation registers it: a context with no
  // license and no source has no policy folder.
  if (RegReadString(HKEY_LOCAL_MACHINE, key, kSourceIDValue).empty()) {
    // A source id that is already registered is left alone, so a test that wrote its own keeps it.
    RegWriteString(HKEY_LOCAL_MACHINE, key, kSourceIDValue, L"2222");
  }
  ITAVCore* core = data->CreateCore((root_.path() / "bin").wstring() + L"/", L"res.so", L"",
                                    L"lib.so", key, L"data.dta", L"product-id");
  EXPECT_NE(core, nullptr);
  if (core == nullptr) return data;
  WOverideData overrides;
  overrides.SetLicense(L"1111");
  overrides.SetSourceID(L"2222");
  overrides.SetLangCode(L"en");
  core->SetOverrideData(overrides);
  return data;
}

fs::path EngineTest::Path(const WStringEx& folder) { return fs::path(folder.ToUtf8()); }

std::string EngineTest::StoredIds(const fs::path& file) {
  XmlDocument stored;
  // A file that cannot be loaded gives "", the same as a file with no messages.
  if (!stored.LoadFile(file.wstring()).ok()) return "";
  std::string ids;
  for (XmlNode message : stored.SelectNodes(L"//messages/message")) {
    if (!ids.empty()) ids += ",";
    ids += WStringEx(message.GetAttribute(L"id")).ToUtf8();
  }
  return ids;
}

// Depth first: one line per value of this key (key, name, numeric type and raw data bytes), then
// the dump of each subkey under key\subkey.
std::string EngineTest::DumpRegistry(bool local_machine, const WStringEx& key) {
  const HKEY root = local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  std::string dump;
  std::vector<RegValueEntry> values;
  if (RegEnumValues(root, key, values).ok()) {
    for (const RegValueEntry& value : values) {
      dump += key.ToUtf8() + " " + value.name.ToUtf8() + " " + std::to_string(value.type) + " " +
              std::string(value.data.begin(), value.data.end()) + "\n";
    }
  }
  WStringList subkeys;
  if (RegEnumSubkeys(root, key, subkeys).ok()) {
    for (const WStringEx& subkey : subkeys)
      dump += DumpRegistry(local_machine, key + L"\\" + subkey);
  }
  return dump;
}

std::vector<std::string> EngineTest::ResponseFilesLeft() const {
  std::vector<std::string> left;
  const fs::path folder = root_.path() / "tmp";
  if (!fs::exists(folder)) return left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 tests only the prefix; ServerDump1.xml is listed as well. A missing
    // tmp folder gives an empty list.
    if (name.rfind("srv", 0) == 0 || name == "ServerDump1.xml") left.push_back(name);
  }
  return left;
}

std::string EngineTest::ReadLog() {
  return ReadFileBytes(fs::path(CTAVLogger::GetLogFilePath().ToUtf8()));
}

}  // namespace MRTTAV::testing
