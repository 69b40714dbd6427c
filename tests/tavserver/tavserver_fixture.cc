/*
 * Builds the catalog and the in-process server that the tavserver tests run against, plus small
 * readers of the XML answers. WriteStandardCatalog lays down a fixed set of product folders,
 * message lists and one content file. SetUp writes that catalog before each test, so a test can
 * overwrite single files with WriteCatalogFile before it calls StartServer. StartServer copies the
 * fixture's fields into the server options and starts the server. Post and Get then reach the
 * server through its BaseUrl, so they need a started server.
 */
#include "tests/tavserver/tavserver_fixture.h"

#include "tav/platform/text.h"

namespace MRTTAV::testing {

void WriteStandardCatalog(const std::filesystem::path& folder) {
  WriteFileBytes(folder / "1111_2222/product.ini",
                 "[product]\n"
                 "default_language = en\n"
                 "[cookies]\n"
                 "session = s-1\n"
                 "gone =\n"
                 "[policies]\n"
                 "auto_update = opt-out\n"
                 "communication_option = opt-out\n"
                 "[trackingids]\n"
                 "ibrtrackingid = ibr-7\n"
                 "trialtrackingid = trial-7\n");
  // The inline bodies are entity-escaped, so the markup stays inside the content element as text
  // rather than becoming child elements; m2 has no inline body, only a download whose relative URL
  // names the file written at the end.
  WriteFileBytes(
      folder / "1111_2222/en/messages.xml",
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<messages>\n"
      "  <message id=\"m1\" type=\"Info\" modified-timestamp=\"100\" title=\"One &amp; only\">\n"
      "    <contents><content type=\"body\" localpath=\"m1/body.html\">"
      "&lt;p&gt;one&lt;/p&gt;</content></contents>\n"
      "  </message>\n"
      "  <message id=\"u1\" type=\"Update\" modified-timestamp=\"200\">\n"
      "    <contents><content type=\"detail\" localpath=\"u1/detail.xml\">"
      "&lt;job/&gt;</content></contents>\n"
      "  </message>\n"
      "  <message id=\"m2\" type=\"Info\" modified-timestamp=\"300\">\n"
      "    <contents><content type=\"body\" localpath=\"m2/body.html\"/></contents>\n"
      "    <downloads><download url=\"/content/m2.html\" localpath=\"m2/body.html\"/></downloads>\n"
      "  </message>\n"
      "  <downloads><download url=\"http://elsewhere.example/x.png\" localpath=\"x.png\"/>"
      "</downloads>\n"
      "</messages>\n");
  WriteFileBytes(folder / "1111_2222/en/preload.xml",
                 "<messages><message id=\"p1\" type=\"Info\" modified-timestamp=\"1\">"
                 "<contents><content type=\"body\" localpath=\"p1.html\">p</content></contents>"
                 "</message></messages>\n");
  WriteFileBytes(folder / "1111_2222/en/workflow.xml",
                 "<wm:workflowmessages xmlns:wm=\"urn:mirat:tav:workflowmessages\">"
                 "<wm:workflowmessage id=\"w1\" wm:name=\"first\" modified-timestamp=\"5\"/>"
                 "</wm:workflowmessages>\n");
  // A second product with a single message, so tests can tell products apart.
  WriteFileBytes(folder / "3333_4444/en/messages.xml",
                 "<messages><message id=\"t1\" type=\"Info\" modified-timestamp=\"1\"/>"
                 "</messages>\n");
  // Written at the catalog root, outside any product folder, where the path matches m2's download
  // URL /content/m2.html.
  WriteFileBytes(folder / "content/m2.html", kM2Content);
}

void ServerTest::SetUp() { WriteStandardCatalog(CatalogPath()); }

void ServerTest::TearDown() {
  // server_ is null when the test never called StartServer, so only a started server is stopped.
  if (server_) server_->Stop();
}

std::filesystem::path ServerTest::CatalogPath(const std::string& relative) const {
  // With an empty relative path the catalog folder itself is returned, because std::filesystem's
  // path / "" would append a trailing separator ("catalog/").
  return relative.empty() ? root_.path() / "catalog" : root_.path() / "catalog" / relative;
}

void ServerTest::WriteCatalogFile(const std::string& relative, const std::string& text) const {
  WriteFileBytes(CatalogPath(relative), text);
}

void ServerTest::StartServer(bool record) {
  tavserver::ServerOptions options;
  // Port 0 lets the system choose a free port; BaseUrl asks the server for the address it actually
  // bound.
  options.port = 0;
  options.catalog = CatalogPath();
  // The token and key are read here, so a test must set report_token_ and signing_key_ before
  // StartServer.
  options.report_token = report_token_;
  options.signing_key = signing_key_;
  if (record) options.record = RecordPath();
  server_ = std::make_unique<tavserver::MessageServer>(options);
  std::string error;
  // On failure the server's error text is attached to the fatal assertion.
  ASSERT_TRUE(server_->Start(&error)) << error;
}

httplib::Result ServerTest::Post(const std::string& body, const std::string& path,
                                 const httplib::Headers& headers) {
  // A new client is made for each request, so no connection is kept between calls; BaseUrl
  // dereferences server_.
  httplib::Client client(BaseUrl());
  return client.Post(path.c_str(), headers, body, "text/xml");
}

httplib::Result ServerTest::Get(const std::string& path, const httplib::Headers& headers) {
  httplib::Client client(BaseUrl());
  return client.Get(path.c_str(), headers);
}

platform::xml::Document ParseXml(const std::string& text) {
  platform::xml::Document document;
  const platform::Status loaded = document.LoadXmlUtf8(text);
  // EXPECT rather than ASSERT, so a failed parse is reported with its status and the text, and the
  // document is still returned.
  EXPECT_TRUE(loaded.ok()) << loaded << "\n" << text;
  return document;
}

std::vector<std::string> Texts(const platform::xml::Document& document, const std::string& xpath) {
  std::vector<std::string> texts;
  // The XML layer takes wide strings, so the XPath is converted from UTF-8 and each node's text is
  // converted back.
  for (const platform::xml::Node& node : document.SelectNodes(platform::Utf8ToWide(xpath))) {
    texts.push_back(platform::WideToUtf8(node.Text()));
  }
  return texts;
}

std::string Text(const platform::xml::Document& document, const std::string& xpath) {
  platform::xml::Node node = document.SelectSingleNode(platform::Utf8ToWide(xpath));
  return node ? platform::WideToUtf8(node.Text()) : "<none>";
}

}  // namespace MRTTAV::testing
