// A test with the built tavserver on 127.0.0.1 (an ephemeral port) serving a
// catalog the test writes, and the built Inboxer copied beside an Inboxer.ini for
// the product key SOFTWARE\Mirat\Inboxer, so that -r reaches the framework.
// Everything lives below the test's TAV_ROOT.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/run_program.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_root.h"
#include "tools/common/product.h"

namespace MRTTAV::testing {

// The product the tests retrieve for.
inline constexpr char kLicense[] = "1111";
inline constexpr char kSource[] = "2222";
inline constexpr char kLanguage[] = "en";

// Message elements as the catalog's messages.xml holds them.
// Inline content: the client writes `body` to <id>/body.html.
std::string InlineMessage(const std::string& id, int timestamp, const std::string& body);
// Downloaded content: <id>/body.html from /content/<file> of the catalog.
std::string DownloadMessage(const std::string& id, int timestamp, const std::string& file);
// A messages document of the given message elements.
std::string MessagesDocument(const std::vector<std::string>& messages);

class InboxerServerTest : public TempRootTest {
 protected:
  InboxerServerTest();

  // Catalog files, relative to the catalog folder.
  void WriteCatalogFile(const std::string& relative, const std::string& bytes);
  // 1111_2222/en/messages.xml, preload.xml and product.ini (the language's
  // settings: faults, redirects, message list).
  void WriteMessages(const std::string& document);
  void WritePreload(const std::string& document);
  void WriteLanguageSettings(const std::string& ini);
  // content/<name>, served as /content/<name>.
  void WriteContent(const std::string& name, const std::string& bytes);

  // Starts the server with the catalog and the record folder; false when it
  // did not print its address in time.
  bool StartServer();
  // The message server URL of the running (or last) server.
  std::string ServerUrl() const;

  // The product as tavmsg opens it, in this process; null (the test fails) when
  // it cannot be opened.
  tools::SystemPtr OpenProduct() const;

  // Runs Inboxer for the product with -r<ServerUrl()>, then `extra` switches.
  ProgramResult RunInboxer(const std::vector<std::string>& extra = {});
  // The arguments RunInboxer passes.
  std::vector<std::string> InboxerArguments(const std::vector<std::string>& extra = {}) const;
  // What a run prints after the banner and the server selection, up to the
  // report's end, for this product; `preloaded` as with -p.
  std::string ExpectedReport(bool preloaded = false) const;

  // The lines of the server's request log ("NNNN METHOD TARGET STATUS BYTES").
  std::vector<std::string> RecordedRequests() const;
  // The recorded post bodies' files, in arrival order.
  std::vector<std::filesystem::path> RecordedPosts() const;

  // The user's language folder above the caches, the current cache's Messages
  // folder (cache 2 for a user who never switched) and the preloaded one.
  std::filesystem::path LanguageFolder() const;
  std::filesystem::path CacheMessages() const;
  std::filesystem::path PreloadedLanguageFolder() const;
  std::filesystem::path PreloadedMessages() const;
  // The names in the user's product folder (above the language folder) but the
  // user's policies ("Message.policy", which every run's own check writes): the
  // language folders and whatever their replacement left.
  std::vector<std::string> LanguageFolderNeighbours() const;

  std::filesystem::path program_;
  std::filesystem::path catalog_;
  std::filesystem::path record_;
  ServerProcess server_;
  std::string server_url_;
};

// The last line of a program's output, without its line end.
std::string LastLine(const std::string& out);

}  // namespace MRTTAV::testing
