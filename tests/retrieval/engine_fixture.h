// A product under a fresh TAV_ROOT whose message server is a tavserver in this
// process (127.0.0.1, an ephemeral port, recording what it receives), with its
// message-data object, and readers of what a retrieval leaves behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/retrieval/message_data.h"
#include "framework/cache/xml_helpers.h"
#include "tests/support/temp_root.h"
#include "tools/tavserver/message_server.h"
#include "tests/support/text_printer.h"

namespace MRTTAV::testing {

inline constexpr wchar_t kProductKey[] = L"Software\\Acme\\Product";
inline constexpr char kServletPath[] = "/servlet/MessageCenterServer";
inline constexpr char kM2Content[] = "<html><body>m2 from the server</body></html>\n";

// Waits until `condition` holds, looking every few milliseconds, at most `timeout`.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Releases a message-data object (which stops its threads).
struct MessageDataReleaser {
  void operator()(CMessageData* data) const {
    if (data != nullptr) data->Release();
  }
};
using MessageDataPtr = std::unique_ptr<CMessageData, MessageDataReleaser>;

// The catalog of the tests, below `folder`: product 1111_2222, language en, with
// m1 (inline body), m2 (body downloaded from /content/m2.html) and the preloaded
// p1; the product sends the cookie session=s-1, the policy
// communication_request_type_ft=disable and the tracking ids ibr-7 and trial-7.
void WriteEngineCatalog(const std::filesystem::path& folder);

class EngineTest : public TempRootTest {
 protected:
  // A fresh log for this test's root, the catalog, and the module folder.
  void SetUp() override;
  // Releases the message-data objects before the server stops.
  void TearDown() override;

  // --- The server -----------------------------------------------------------------
  std::filesystem::path CatalogPath(const std::string& relative = "") const;
  void WriteCatalogFile(const std::string& relative, const std::string& text) const;
  // Settings of the language en (faults, delays): replaces its product.ini.
  void SetLanguageSettings(const std::string& ini) const;
  // Starts the tavserver on the catalog, recording, and makes it the product's
  // server ("MessageServerURL" under the product key in HKEY_LOCAL_MACHINE).
  void StartServer();
  std::string ServerUrl() const;
  // Makes `url` the message server of the product `key`.
  static void UseServer(const std::string& url, const WStringEx& key = kProductKey);
  // A URL on 127.0.0.1 where nothing listens (a port bound and closed again).
  static std::string ClosedPortUrl();
  // The bodies of the posts the server received, in order.
  std::vector<std::string> RecordedPosts() const;

  // --- The product ------------------------------------------------------------------
  // A message-data object with its product context for `key` (license 1111,
  // source 2222, language en as override data). The connectivity check runs
  // against the server configured at that moment.
  MessageDataPtr MakeMessageData(const WStringEx& key = kProductKey);

  // --- What a retrieval leaves behind ---------------------------------------------
  static std::filesystem::path Path(const WStringEx& folder);
  // Ids of the messages of a Messages.xml, joined by commas ("" when missing).
  static std::string StoredIds(const std::filesystem::path& file);
  // Every key and value below `key` of a hive, as text, for comparisons.
  static std::string DumpRegistry(bool local_machine, const WStringEx& key);
  // Files of the temporary folder whose names start with "srv" (response files).
  std::vector<std::string> ResponseFilesLeft() const;
  // The log of this test.
  static std::string ReadLog();

  std::unique_ptr<tavserver::MessageServer> server_;
  MessageDataPtr data_;
};

}  // namespace MRTTAV::testing
