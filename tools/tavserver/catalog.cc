/*
 * Serves a catalog folder: layered settings files and XML message documents kept per product and
 * language folder. Parsed files are cached by relative path and reloaded when their stamp changes
 * or was too recent to trust. Find resolves a product from license and source or the catalog
 * default, then a language, and LoadLocked overlays catalog, product and language settings in that
 * order before loading the messages, preload and workflow documents. Every reload or forgotten
 * file bumps version_, which views carry as catalog_version. Public entry points other than
 * ListFolders take mutex_; SettingsAt, DocumentAt, Overlay and LoadLocked rely on it being held.
 * ContentFile maps a slash-separated path under the content folder, one checked part at a time.
 */
#include "tools/tavserver/catalog.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "tav/platform/files.h"
#include "tav/platform/text.h"
#include "tools/tavserver/catalog_names.h"

namespace MRTTAV::tavserver {
namespace {

namespace fs = std::filesystem;
using platform::WideToUtf8;

// An empty folder gives the name alone: ("", "en") gives "en", while ("p", "en") gives "p/en".
std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// Only bad() counts as failure, because reading to the end always sets eof and fail.
bool ReadBytes(const fs::path& path, std::string* bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

std::string ParseErrorText(const platform::Status& error,
                           const platform::xml::ParseDiagnostic& where) {
  std::string text = error.message();
  if (where.line > 0 && text.find("line ") == std::string::npos) {
    text += " (line " + std::to_string(where.line) + ")";
  }
  return text;
}

// A messages root must carry no namespace. The workflow root is matched by local name and
// namespace URI, so any prefix bound to that namespace passes.
bool HasExpectedRoot(const platform::xml::Node& root, CatalogDocument::Kind kind) {
  if (kind == CatalogDocument::Kind::kMessages) {
    return root.Name() == kMessagesElement && root.NamespaceUri().empty();
  }
  return root.LocalName() == kWorkflowMessagesLocalName &&
         root.NamespaceUri() == platform::xml::kWorkflowMessagesNamespace;
}

std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// Accepts only a single path component: "a/b", "a\b", "..", and names holding control characters
// are refused.
bool IsSafeFolderName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](unsigned char c) {
    return c < 0x20 || c == 0x7f || c == '/' || c == '\\';
  });
}

std::shared_ptr<const CatalogDocument> CatalogDocument::Load(const fs::path& path,
                                                             const std::string& name, Kind kind) {
  // Never returns null. A parse or root failure is kept in error_ on a returned document, so
  // callers cache the failure as well and do not parse again until the file's stamp changes.
  auto loaded = std::make_shared<CatalogDocument>();
  // Nobody else sees the document yet; the lock is held all the same, so that
  // document_ is touched under it everywhere.
  platform::MutexLock lock(loaded->mutex_);
  loaded->name_ = name;
  loaded->kind_ = kind;
  // The file's own declaration names its encoding, so it is parsed from the file.
  platform::xml::ParseDiagnostic where;
  if (platform::Status parsed =
          loaded->document_.LoadFile(platform::FromNativePath(path.string()), &where);
      !parsed.ok()) {
    loaded->error_ = name + ": " + ParseErrorText(parsed, where);
    return loaded;
  }
  if (!HasExpectedRoot(loaded->document_.Root(), kind)) {
    loaded->error_ = name + (kind == Kind::kMessages
                                 ? ": the root element must be <messages> without a namespace"
                                 : ": the root element must be <wm:workflowmessages> with "
                                   "xmlns:wm=\"urn:mirat:tav:workflowmessages\"");
    return loaded;
  }
  const wchar_t* ids_path =
      kind == Kind::kMessages ? kCatalogMessageIdsXPath : kCatalogWorkflowIdsXPath;
  // The ids are kept in the order the XPath selects them.
  for (const platform::xml::Node& id : loaded->document_.SelectNodes(ids_path)) {
    loaded->ids_.push_back(id.Text());
  }
  return loaded;
}

Catalog::Catalog(fs::path folder) : folder_(std::move(folder)) {}

// exists is set last, so a file that is not regular or whose time or size cannot be read reads as
// missing.
Catalog::FileStamp Catalog::StampOf(const fs::path& path) {
  std::error_code error;
  FileStamp stamp;
  if (!fs::is_regular_file(path, error)) return stamp;
  stamp.time = fs::last_write_time(path, error);
  if (error) return stamp;
  stamp.size = fs::file_size(path, error);
  if (error) return stamp;
  stamp.exists = true;
  return stamp;
}

// File times advance in ticks of the kernel's clock, so a file rewritten with the
// same size within one tick keeps its stamp. A file changed shortly before it was
// read is therefore read again until it has been quiet for a while.
template <typename T>
bool Catalog::IsCurrent(const Cached<T>& cached, const FileStamp& stamp) {
  constexpr std::chrono::seconds kQuiet{2};
  // A slot filled by operator[] has no value and so is never current.
  return cached.value && cached.stamp == stamp && stamp.time + kQuiet < cached.loaded_at;
}

std::shared_ptr<const SettingsFile> Catalog::SettingsAt(const std::string& relative) {
  fs::path path = folder_ / relative;
  FileStamp stamp = StampOf(path);
  if (!stamp.exists) {
    // A vanished file bumps the version only if it had been cached.
    if (settings_.erase(relative) > 0) ++version_;
    return nullptr;
  }
  Cached<SettingsFile>& slot = settings_[relative];
  if (IsCurrent(slot, stamp)) return slot.value;
  ++version_;
  // The time is taken before the read, so a change during the read leaves the stamp too recent and
  // the file is read again.
  slot.loaded_at = fs::file_time_type::clock::now();
  std::string bytes;
  slot.value = std::make_shared<const SettingsFile>(
      SettingsFile::Parse(ReadBytes(path, &bytes) ? bytes : std::string()));
  slot.stamp = stamp;
  return slot.value;
}

std::shared_ptr<const CatalogDocument> Catalog::DocumentAt(const std::string& relative,
                                                           CatalogDocument::Kind kind) {
  fs::path path = folder_ / relative;
  FileStamp stamp = StampOf(path);
  if (!stamp.exists) {
    if (documents_.erase(relative) > 0) ++version_;
    return nullptr;
  }
  Cached<CatalogDocument>& slot = documents_[relative];
  if (IsCurrent(slot, stamp)) return slot.value;
  ++version_;
  slot.loaded_at = fs::file_time_type::clock::now();
  slot.value = CatalogDocument::Load(path, relative, kind);
  slot.stamp = stamp;
  return slot.value;
}

bool Catalog::IsFolder(const std::string& relative) const {
  std::error_code error;
  // With no catalog folder, no relative path counts as a folder.
  return !folder_.empty() && fs::is_directory(folder_ / relative, error);
}

std::string Catalog::ResolveProduct(std::wstring_view license, std::wstring_view source,
                                    const LayeredSettings& layers) const {
  // The folder asked for is "<license><separator><source>"; both parts must be non-empty, and the
  // whole name must be one safe component other than the content folder.
  std::string asked = WideToUtf8(license) + kProductFolderSeparator + WideToUtf8(source);
  if (!license.empty() && !source.empty() && IsSafeFolderName(asked) && asked != kContentFolder &&
      IsFolder(asked)) {
    return asked;
  }
  // The fallback comes from the layers passed in, which in Find hold only the catalog settings at
  // this point.
  std::string fallback = layers.Get(kCatalogSection, kDefaultProductKey).value_or("");
  if (IsSafeFolderName(fallback) && fallback != kContentFolder && IsFolder(fallback)) {
    return fallback;
  }
  return {};
}

std::string Catalog::ResolveLanguage(const std::string& product, std::wstring_view language,
                                     const LayeredSettings& layers) const {
  if (product.empty()) return {};
  std::string asked = WideToUtf8(language);
  // Tries the language as given and then lower-cased: "DE" is looked for as "DE" and then "de".
  for (const std::string& candidate : {asked, LowerAscii(asked)}) {
    if (IsSafeFolderName(candidate) && IsFolder(Join(product, candidate))) return candidate;
  }
  // In Find, the layers include the product's settings by now, so the product can name its own
  // default language.
  std::string fallback = layers.Get(kProductSection, kDefaultLanguageKey).value_or("");
  if (IsSafeFolderName(fallback) && IsFolder(Join(product, fallback))) return fallback;
  return {};
}

// A missing settings file adds nothing. Each problem of a present file becomes a warning prefixed
// with its relative path.
void Catalog::Overlay(const std::string& relative, LayeredSettings& layers, ProductView& view) {
  std::shared_ptr<const SettingsFile> file = SettingsAt(relative);
  if (!file) return;
  layers.Overlay(*file, relative);
  for (const std::string& problem : file->problems()) {
    view.warnings.push_back(relative + ": " + problem);
  }
}

ProductView Catalog::Find(std::wstring_view license, std::wstring_view source,
                          std::wstring_view language) {
  platform::MutexLock lock(mutex_);
  // Without a catalog folder, catalog_version is not set here, unlike the path below.
  if (folder_.empty()) return LoadLocked({}, {});
  ProductView resolution;
  LayeredSettings layers;
  Overlay(kCatalogSettingsFile, layers, resolution);
  std::string product = ResolveProduct(license, source, layers);
  if (!product.empty()) Overlay(Join(product, kProductSettingsFile), layers, resolution);
  std::string chosen_language = ResolveLanguage(product, language, layers);
  // LoadLocked builds fresh layers and warnings, so the resolution's warnings are dropped; the
  // settings files it reads again come from the cache.
  ProductView view = LoadLocked(product, chosen_language);
  view.catalog_version = version_;
  return view;
}

ProductView Catalog::LoadFolders(const std::string& product_folder,
                                 const std::string& language_folder) {
  platform::MutexLock lock(mutex_);
  ProductView view = LoadLocked(product_folder, language_folder);
  view.catalog_version = version_;
  return view;
}

ProductView Catalog::LoadLocked(const std::string& product_folder,
                                const std::string& language_folder) {
  ProductView view;
  LayeredSettings layers;
  view.product_folder = product_folder;
  // A language without a product is ignored, since language folders live inside product folders.
  view.language_folder = product_folder.empty() ? std::string() : language_folder;
  if (!folder_.empty()) {
    Overlay(kCatalogSettingsFile, layers, view);
    if (!view.product_folder.empty()) {
      Overlay(Join(view.product_folder, kProductSettingsFile), layers, view);
    }
  }
  std::string language_path = view.language_folder.empty()
                                  ? std::string()
                                  : Join(view.product_folder, view.language_folder);
  if (!language_path.empty()) Overlay(Join(language_path, kProductSettingsFile), layers, view);
  std::string error;
  // Settings errors are stored before the documents are checked, so a settings error wins over any
  // document error.
  if (!ReadProductSettings(layers, &view.settings, &error, &view.warnings)) {
    view.error = error;
  }
  if (language_path.empty()) return view;
  using Kind = CatalogDocument::Kind;
  view.messages = DocumentAt(Join(language_path, kMessagesFile), Kind::kMessages);
  view.preload = DocumentAt(Join(language_path, kPreloadFile), Kind::kMessages);
  // Without a preload file, preload shares the messages document.
  if (!view.preload) view.preload = view.messages;
  view.workflow = DocumentAt(Join(language_path, kWorkflowFile), Kind::kWorkflow);
  // Only the first document error is kept; a shared preload repeats the messages document's error,
  // which is then not stored twice.
  for (const auto& document : {view.messages, view.preload, view.workflow}) {
    if (document && !document->error().empty() && view.error.empty()) {
      view.error = document->error();
    }
  }
  return view;
}

fs::path Catalog::ContentFile(std::string_view relative) const {
  // A leading slash or an empty path gives an empty path, as does having no catalog folder.
  if (folder_.empty() || relative.empty() || relative.front() == '/') return {};
  fs::path path = folder_ / kContentFolder;
  while (true) {
    size_t slash = relative.find('/');
    std::string_view part = relative.substr(0, slash);
    // Each part must be one safe component: "img/a.png" maps below the content folder, while
    // "../x", "a//b" and "a/" are refused.
    if (!IsSafeFolderName(part)) return {};
    path /= std::string(part);
    if (slash == std::string_view::npos) return path;
    relative.remove_prefix(slash + 1);
  }
}

void Catalog::Reload() {
  platform::MutexLock lock(mutex_);
  settings_.clear();
  documents_.clear();
  // Bumped even when both caches were already empty, so every later view shows a new
  // catalog_version.
  ++version_;
}

// Reads the directories directly, without the lock or the caches. The content and data folders and
// plain files are skipped. Products come out in map order and languages are sorted.
std::map<std::string, std::vector<std::string>> Catalog::ListFolders() const {
  std::map<std::string, std::vector<std::string>> folders;
  std::error_code error;
  if (folder_.empty()) return folders;
  for (const fs::directory_entry& product : fs::directory_iterator(folder_, error)) {
    std::string name = product.path().filename().string();
    if (!product.is_directory(error) || name == kContentFolder || name == kDataFolder) continue;
    std::vector<std::string>& languages = folders[name];
    for (const fs::directory_entry& language : fs::directory_iterator(product.path(), error)) {
      if (language.is_directory(error)) languages.push_back(language.path().filename().string());
    }
    std::sort(languages.begin(), languages.end());
  }
  return folders;
}

}  // namespace MRTTAV::tavserver
