// What the tavserver tests share: a catalog written into the test's TAV_ROOT, an
// in-process server on 127.0.0.1 and an ephemeral port, and small readers of the
// answers.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tav/platform/xml_document.h"
#include "tests/support/temp_root.h"
#include "tools/tavserver/message_server.h"

namespace MRTTAV::testing {

// The standard test catalog, below `folder`:
// - product 1111_2222, language en: messages m1 (Info, inline body), u1 (Update,
//   inline detail), m2 (Info, body from the download /content/m2.html) and a
//   document-level download with an absolute URL; preload.xml with p1;
//   workflow.xml with w1;
// - its product.ini: default_language en, cookies session=s-1 and gone= (empty),
//   policies auto_update=opt-out and communication_option=opt-out, tracking ids
//   ibr-7 and trial-7;
// - product 3333_4444, language en: messages t1;
// - content/m2.html.
void WriteStandardCatalog(const std::filesystem::path& folder);

inline constexpr char kM2Content[] = "<html><body>m2 from the server</body></html>\n";

class ServerTest : public TempRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path CatalogPath(const std::string& relative = "") const;
  // Writes a file of the catalog (creating folders).
  void WriteCatalogFile(const std::string& relative, const std::string& text) const;

  // Starts the server on the catalog; with `record`, recording into RecordPath().
  void StartServer(bool record = false);
  std::filesystem::path RecordPath() const { return root_.path() / "record"; }
  std::string BaseUrl() const { return server_->BaseUrl(); }
  std::string Url(const std::string& path) const { return BaseUrl() + path; }

  httplib::Result Post(const std::string& body,
                       const std::string& path = "/servlet/MessageCenterServer",
                       const httplib::Headers& headers = {});
  httplib::Result Get(const std::string& path, const httplib::Headers& headers = {});

  std::unique_ptr<tavserver::MessageServer> server_;
  std::string report_token_;  // StartServer's --report-token-file; empty: the page is off
  std::filesystem::path signing_key_;  // StartServer's --signing-key; empty: no signing
};

// Parses `text`; a failed parse fails the test and gives an empty document.
platform::xml::Document ParseXml(const std::string& text);
// The texts of the nodes `xpath` selects, as UTF-8.
std::vector<std::string> Texts(const platform::xml::Document& document, const std::string& xpath);
// The text of the first node `xpath` selects; "<none>" when there is none.
std::string Text(const platform::xml::Document& document, const std::string& xpath);

}  // namespace MRTTAV::testing
