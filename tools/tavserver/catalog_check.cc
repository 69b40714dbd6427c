/*
 * Walks a whole catalog and gathers one line per problem for CheckCatalog. A view of no folders
 * from LoadFolders gives the catalog-wide warnings, error and default_product. ListFolders then
 * drives a pass over each language, whose own view supplies its messages, preload and workflow
 * documents. Each loaded document has its ids checked, then, inside one Read under its lock, a
 * download pass collects localpaths that the content pass after it needs, so the two must keep
 * that order. Repeated lines are dropped at the end, keeping the order in which they were first
 * found.
 */
#include "tools/tavserver/catalog_check.h"

#include <set>

#include "tav/platform/text.h"
#include "tav/platform/xml_document.h"
#include "tools/tavserver/catalog_names.h"

namespace MRTTAV::tavserver {
namespace {

namespace fs = std::filesystem;
using platform::WideToUtf8;
using platform::xml::Document;
using platform::xml::Node;

// A localpath the client stores below its cache folder: relative, no "." or ".." parts.
bool StaysInFolder(const std::wstring& path) {
  std::string text = WideToUtf8(path);
  // Empty or rooted paths fail here, because the loop below only looks at the parts between
  // separators.
  if (text.empty() || text.front() == '/' || text.front() == '\\') return false;
  size_t start = 0;
  // Using `<=` lets a trailing separator yield an empty last part: "a/" gives "a" then "", and
  // both pass, as do the empty parts of "a//b".
  while (start <= text.size()) {
    size_t end = text.find_first_of("/\\", start);
    std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "." || part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

void CheckIds(const CatalogDocument& document, std::vector<std::string>& problems) {
  std::set<std::wstring> seen;
  for (const std::wstring& id : document.ids()) {
    if (id.empty()) problems.push_back(document.name() + ": a message has an empty id");
    // insert reports false for an id seen before, so an id used three times gives two lines, and
    // two empty ids give two empty-id lines plus one used-twice line.
    if (!seen.insert(id).second) {
      problems.push_back(document.name() + ": the id \"" + WideToUtf8(id) + "\" is used twice");
    }
  }
}

void CheckDownloads(const Document& document, const std::string& name, Catalog& catalog,
                    std::set<std::wstring>& downloaded, std::vector<std::string>& problems) {
  for (const Node& download : document.SelectNodes(kDownloadsXPath)) {
    std::wstring url = download.GetAttribute(kUrlAttribute);
    std::wstring local = download.GetAttribute(kLocalPathAttribute);
    // A download skipped here never enters `downloaded`, so content that counts on its localpath
    // is reported as well.
    if (url.empty() || local.empty()) {
      problems.push_back(name + ": a download needs both url and localpath");
      continue;
    }
    downloaded.insert(local);
    if (!StaysInFolder(local)) {
      problems.push_back(name + ": the localpath \"" + WideToUtf8(local) + "\" leaves the cache");
    }
    std::string text = WideToUtf8(url);
    // Only server-relative URLs under /content/ are checked against the folder: "/content/a/b.bin"
    // becomes ContentFile("a/b.bin"), while any other URL passes unchecked.
    if (text.rfind(kContentPathPrefix, 0) != 0) continue;
    fs::path file = catalog.ContentFile(text.substr(std::string(kContentPathPrefix).size()));
    std::error_code error;
    // An empty path means ContentFile judged the relative path unsafe; the error_code overload
    // does not throw, and a failure there counts as a missing file.
    if (file.empty() || !fs::is_regular_file(file, error)) {
      problems.push_back(name + ": the download " + text + " has no file in content/");
    }
  }
}

void CheckContents(const Document& document, const std::string& name,
                   const std::set<std::wstring>& downloaded, std::vector<std::string>& problems) {
  for (const Node& content : document.Root().SelectNodes(kContentsXPath)) {
    std::wstring local = content.GetAttribute(kLocalPathAttribute);
    if (local.empty()) continue;
    std::string where = name + ": content at \"" + WideToUtf8(local) + "\"";
    if (!StaysInFolder(local)) problems.push_back(where + " leaves the cache folder");
    // Inline text is enough on its own; otherwise the localpath must match a collected download
    // exactly, character for character.
    if (content.Text().empty() && downloaded.count(local) == 0) {
      problems.push_back(where + " has neither inline text nor a download of that localpath");
    }
  }
}

void CheckDocument(const CatalogDocument& document, Catalog& catalog,
                   std::vector<std::string>& problems) {
  // A document that did not load is reported once by its own error and is not inspected further.
  if (!document.error().empty()) {
    problems.push_back(document.error());
    return;
  }
  CheckIds(document, problems);
  document.Read([&](const Document& xml) {
    // The set is fresh for each document, so a download listed in preload.xml does not cover
    // content in messages.xml.
    std::set<std::wstring> downloaded;
    CheckDownloads(xml, document.name(), catalog, downloaded, problems);
    CheckContents(xml, document.name(), downloaded, problems);
  });
}

void CheckLanguage(Catalog& catalog, const std::string& product, const std::string& language,
                   std::vector<std::string>& problems) {
  ProductView view = catalog.LoadFolders(product, language);
  std::string folder = product + "/" + language;
  for (const std::string& warning : view.warnings) problems.push_back(warning);
  if (!view.error.empty()) problems.push_back(view.error);
  if (!view.messages) problems.push_back(folder + ": no " + kMessagesFile);
  if (view.messages) CheckDocument(*view.messages, catalog, problems);
  // preload falls back to the messages document, and comparing the pointers keeps that shared
  // document from being checked twice.
  if (view.preload && view.preload != view.messages) CheckDocument(*view.preload, catalog, problems);
  if (view.workflow) CheckDocument(*view.workflow, catalog, problems);
}

}  // namespace

std::vector<std::string> CheckCatalog(Catalog& catalog) {
  std::vector<std::string> problems;
  // An empty catalog knows no product, so it has nothing to report.
  if (catalog.folder().empty()) return problems;
  ProductView top = catalog.LoadFolders({}, {});
  for (const std::string& warning : top.warnings) problems.push_back(warning);
  if (!top.error.empty()) problems.push_back(top.error);
  auto folders = catalog.ListFolders();
  const std::string& fallback = top.settings.default_product;
  if (!fallback.empty() && folders.count(fallback) == 0) {
    problems.push_back(std::string(kCatalogSettingsFile) + ": the default_product " + fallback +
                       " is not a product folder");
  }
  for (const auto& [product, languages] : folders) {
    size_t separator = product.find(kProductFolderSeparator);
    // Only the first separator counts: "a_b" and "a_b_c" pass, while "_x" (at the start) and
    // "abc_" (at the end) fail.
    if (separator == std::string::npos || separator == 0 || separator + 1 == product.size()) {
      problems.push_back(product + ": a product folder is named <license>_<source>");
    }
    if (languages.empty()) problems.push_back(product + ": no language folder");
    for (const std::string& language : languages) {
      CheckLanguage(catalog, product, language, problems);
    }
  }
  // A broken document is named by the view and by its own check; say it once.
  std::vector<std::string> unique;
  // Moving each first occurrence into `unique` keeps the order in which the problems were found.
  std::set<std::string> said;
  for (std::string& problem : problems) {
    if (said.insert(problem).second) unique.push_back(std::move(problem));
  }
  return unique;
}

}  // namespace MRTTAV::tavserver
