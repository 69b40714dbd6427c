// The catalog folder that tavserver serves, read on demand and kept in memory.
//
// Layout (names in catalog_names.h; docs/tavserver.md is the reference):
//   DIR/catalog.ini                       settings for every product, [catalog] default_product
//   DIR/<license>_<source>/product.ini    settings of one product
//   DIR/<license>_<source>/<language>/    product.ini (settings of that language),
//                                         messages.xml, preload.xml, workflow.xml
//   DIR/content/...                       files served under /content/
//
// Every file is read when first needed and kept with its modification time and
// size; each lookup compares them with the file system again, so an edited,
// added or removed file is seen by the next request without a restart. (File
// times are coarse: a file changed less than two seconds before it was read is
// read again at each lookup until it has been quiet that long.)
//
// Thread safety: Find, LoadFolders and ContentFile may be called from any number
// of threads at once (one mutex guards the caches; a changed file is re-read
// under it). A ProductView is the caller's own; its documents are shared and
// immutable, read through CatalogDocument::Read, which serialises readers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tav/platform/mutex.h"
#include "tav/platform/xml_document.h"
#include "tav/thread_annotations.h"
#include "tools/tavserver/product_settings.h"
#include "tools/tavserver/settings_file.h"

namespace MRTTAV::tavserver {

// One catalog document, parsed and checked.
class CatalogDocument {
 public:
  enum class Kind { kMessages, kWorkflow };

  // Reads `path`. A file that cannot be read or parsed, or whose root is not a
  // `messages` element in no namespace (kMessages) or a `wm:workflowmessages`
  // element in the workflow namespace (kWorkflow), gives a document whose
  // error() says so, prefixed with `name`.
  static std::shared_ptr<const CatalogDocument> Load(const std::filesystem::path& path,
                                                     const std::string& name, Kind kind);

  const std::string& name() const { return name_; }  // catalog-relative file name
  Kind kind() const { return kind_; }
  const std::string& error() const { return error_; }  // empty when usable
  // The message ids in document order (duplicates kept).
  const std::vector<std::wstring>& ids() const { return ids_; }

  // Runs `use(const platform::xml::Document&)` while holding the document's lock:
  // the XML layer lets one thread at a time use a document, also for reading.
  template <typename Use>
  void Read(Use&& use) const EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    use(static_cast<const platform::xml::Document&>(document_));
  }

 private:
  std::string name_;
  Kind kind_ = Kind::kMessages;
  std::string error_;
  std::vector<std::wstring> ids_;
  mutable platform::Mutex mutex_;
  platform::xml::Document document_ GUARDED_BY(mutex_);
};

// What the catalog holds for one request: the folders it resolved to, the
// settings that apply and the documents to answer with.
struct ProductView {
  std::string product_folder;   // "<license>_<source>"; empty when the catalog has none that fits
  std::string language_folder;  // empty when the product has none that fits
  ProductSettings settings;
  // Non-empty when the catalog cannot answer for this product: a broken settings
  // value or a document that does not load. Says which file and why.
  std::string error;
  // Problems that do not stop answering: unknown keys, skipped settings lines.
  std::vector<std::string> warnings;
  std::shared_ptr<const CatalogDocument> messages;  // null when the language has none
  std::shared_ptr<const CatalogDocument> preload;   // preload.xml, else messages.xml
  std::shared_ptr<const CatalogDocument> workflow;  // null when there is no workflow.xml
  // Changes whenever a file of the catalog is read anew or goes: two views of the
  // same folders with the same version hold the same settings and documents.
  uint64_t catalog_version = 0;
};

class Catalog {
 public:
  // An empty `folder` is an empty catalog: it knows no product.
  explicit Catalog(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }

  // The view for a request. The product is the folder "<license>_<source>", else
  // the [catalog] default_product of catalog.ini, else none. The language is the
  // folder named as asked (or its lower-case form), else the product's
  // [product] default_language, else none. Settings are catalog.ini, overlaid by
  // the product's product.ini, overlaid by the language's.
  ProductView Find(std::wstring_view license, std::wstring_view source,
                   std::wstring_view language) EXCLUDES(mutex_);

  // The view of known folders, without resolution; either may be empty.
  ProductView LoadFolders(const std::string& product_folder, const std::string& language_folder)
      EXCLUDES(mutex_);

  // The file below DIR/content that `relative` (a path with "/" separators, as
  // it follows "/content/" in a URL, already percent-decoded) names; empty when
  // the path is unsafe (empty, absolute, with "." or ".." parts, a backslash or
  // a NUL) or the catalog is empty. Existence is not checked.
  std::filesystem::path ContentFile(std::string_view relative) const;

  // Forgets every file read so far, so that the next lookups read them again
  // (SIGHUP: for a change the file times cannot show). A request in flight keeps
  // the documents it holds; none waits longer than its lookup.
  void Reload() EXCLUDES(mutex_);

  // The product folders of the catalog and their language folders, sorted.
  std::map<std::string, std::vector<std::string>> ListFolders() const;

 private:
  struct FileStamp {
    bool exists = false;
    std::filesystem::file_time_type time{};
    std::uintmax_t size = 0;
    bool operator==(const FileStamp&) const = default;
  };
  template <typename T>
  struct Cached {
    FileStamp stamp;
    std::filesystem::file_time_type loaded_at{};  // when the file was read
    std::shared_ptr<const T> value;
  };
  // Whether a cached file can be used without reading it again.
  template <typename T>
  static bool IsCurrent(const Cached<T>& cached, const FileStamp& stamp);

  static FileStamp StampOf(const std::filesystem::path& path);
  std::shared_ptr<const SettingsFile> SettingsAt(const std::string& relative) REQUIRES(mutex_);
  std::shared_ptr<const CatalogDocument> DocumentAt(const std::string& relative,
                                                    CatalogDocument::Kind kind) REQUIRES(mutex_);
  bool IsFolder(const std::string& relative) const;
  std::string ResolveProduct(std::wstring_view license, std::wstring_view source,
                             const LayeredSettings& layers) const;
  std::string ResolveLanguage(const std::string& product, std::wstring_view language,
                              const LayeredSettings& layers) const;
  void Overlay(const std::string& relative, LayeredSettings& layers, ProductView& view)
      REQUIRES(mutex_);
  ProductView LoadLocked(const std::string& product_folder, const std::string& language_folder)
      REQUIRES(mutex_);

  const std::filesystem::path folder_;
  platform::Mutex mutex_;
  std::map<std::string, Cached<SettingsFile>> settings_ GUARDED_BY(mutex_);
  std::map<std::string, Cached<CatalogDocument>> documents_ GUARDED_BY(mutex_);
  uint64_t version_ GUARDED_BY(mutex_) = 1;
};

// True for a name that can be one folder of the catalog: not empty, not "." or
// "..", no "/", "\", NUL or other control character.
bool IsSafeFolderName(std::string_view name);

}  // namespace MRTTAV::tavserver
