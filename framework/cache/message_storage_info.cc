/*
 * Holds the identity (license, source, language) that names the message cache folders, and which
 * of two cache numbers is current. The object is its own token provider: `replacer_` answers
 * License, LangCode and SourceID from its fields and forwards other ids. Initialize copies the
 * identity from a product replacer, computes both per-user cache folders and the preloaded common
 * folder, and only then reads or seeds the registry's cache number. The getters choose a folder by
 * number and append a subfolder.
 */
#include "framework/cache/message_storage_info.h"

#include "framework/tokens/token_table.h"
#include "tav/folders.h"
#include "tav/logger.h"
#include "tav/registry.h"
#include "framework/cache/folder_template.h"
#include "framework/names/file_names.h"
#include "tav/registry_names.h"

namespace MRTTAV {
namespace {

// The three %s are filled with license, source and language, in that order.
constexpr wchar_t kRefusedLog[] =
    L"Message cache folders not set: license \"%s\", source \"%s\" or language \"%s\" is no "
    L"folder name";

// The three cache folders, all set or all empty.
struct CacheFolders {
  WStringEx cache1;
  WStringEx cache2;
  WStringEx preloaded;
};

// All three use the same template with a cache number; the preloaded folder lies under common app
// data with the first number. Each result is empty when ExpandFolderTemplate refuses it.
CacheFolders ComputeFolders(const WTokenReplacer& replacer) {
  const WStringEx user = GetUserAppDataFolder();
  WStringEx common;
  GetCommonAppDataFolder(common);
  CacheFolders folders;
  folders.cache1 = ExpandFolderTemplate(
      replacer, user, WStringEx::Format(kMessageCacheTemplate, kFirstCacheNumber));
  folders.cache2 = ExpandFolderTemplate(
      replacer, user, WStringEx::Format(kMessageCacheTemplate, kSecondCacheNumber));
  folders.preloaded = ExpandFolderTemplate(
      replacer, common, WStringEx::Format(kMessageCacheTemplate, kFirstCacheNumber));
  return folders;
}

}  // namespace

// The replacer is bound to this object, so token lookups read its own fields.
CMessageStorageInfo::CMessageStorageInfo() : replacer_(this) {}

// The provider base and replacer are not copied: the new replacer points at the copy, not at
// `other`.
CMessageStorageInfo::CMessageStorageInfo(const CMessageStorageInfo& other)
    : WTokenValueProvider(), replacer_(this) {
  CopyFrom(other);
}

CMessageStorageInfo& CMessageStorageInfo::operator=(const CMessageStorageInfo& other) {
  if (this != &other) CopyFrom(other);
  // Runs even on self-assignment; the next-provider link is reset, not taken from `other`.
  replacer_.SetProvider(this);
  SetNextProvider(nullptr);
  return *this;
}

void CMessageStorageInfo::CopyFrom(const CMessageStorageInfo& other) {
  license_ = other.license_;
  source_ = other.source_;
  language_ = other.language_;
  registry_key_ = other.registry_key_;
  cache1_folder_ = other.cache1_folder_;
  cache2_folder_ = other.cache2_folder_;
  preloaded_folder_ = other.preloaded_folder_;
  cache_number_ = other.cache_number_;
}

bool CMessageStorageInfo::GetTokenValue(int id, WStringEx& value) {
  value.clear();
  switch (id) {
    case kTokenLicense:
      value = license_;
      return true;
    case kTokenLangCode:
      value = language_;
      return true;
    case kTokenSourceID:
      value = source_;
      return true;
    default:
      return ForwardTokenValue(id, value);
  }
}

WStringEx CMessageStorageInfo::ReplaceTokens(const WStringEx& text) const {
  return replacer_.ReplaceTokens(text);
}

bool CMessageStorageInfo::Initialize(const WStringEx& registry_key,
                                     const WTokenReplacer& product_replacer) {
  license_ = product_replacer.ReplaceTokens(L"<License>");
  source_ = product_replacer.ReplaceTokens(L"<SourceID>");
  language_ = product_replacer.ReplaceTokens(L"<LangCode>");
  registry_key_ = registry_key;
  // A new identity must not keep the folders of the old one.
  cache1_folder_.clear();
  cache2_folder_.clear();
  preloaded_folder_.clear();
  // Without a license or language no folders are set, yet the call still succeeds; an empty source
  // is allowed.
  if (license_.empty() || language_.empty()) return true;

  // The folders are worked out before the registry is touched, so that refused
  // identifiers leave no "CacheNumber" behind either.
  const CacheFolders folders = ComputeFolders(replacer_);
  // All three folders are set or none; a refusal is logged and leaves them empty.
  if (folders.cache1.empty() || folders.cache2.empty() || folders.preloaded.empty()) {
    CTAVLogger::Log(WStringEx::Format(kRefusedLog, license_, source_, language_), 0);
    return true;
  }
  int32_t stored = 0;
  // The current-user value is read first, then the machine value; when neither can be read, the
  // present number is written to the current user.
  if (ReadStoredCacheNumber(stored)) {
    cache_number_ = stored;
  } else {
    RegWriteNumber(HKEY_CURRENT_USER, registry_key_, kCacheNumberValue,
                   static_cast<uint32_t>(cache_number_));
  }
  cache1_folder_ = folders.cache1;
  cache2_folder_ = folders.cache2;
  preloaded_folder_ = folders.preloaded;
  return true;
}

bool CMessageStorageInfo::ReadStoredCacheNumber(int32_t& number) const {
  return RegReadNumber(HKEY_CURRENT_USER, registry_key_, kCacheNumberValue, number) ||
         RegReadNumber(HKEY_LOCAL_MACHINE, registry_key_, kCacheNumberValue, number);
}

// Any number other than the first maps the other cache to the first.
int CMessageStorageInfo::GetCacheNumber(bool current) const {
  if (current) return cache_number_;
  return cache_number_ == kFirstCacheNumber ? kSecondCacheNumber : kFirstCacheNumber;
}

WStringEx CMessageStorageInfo::GetCacheFolder(bool current) const {
  switch (GetCacheNumber(current)) {
    case kFirstCacheNumber:
      return cache1_folder_;
    case kSecondCacheNumber:
      return cache2_folder_;
    // A number that is neither cache gives an empty folder.
    default:
      return WStringEx();
  }
}

WStringEx CMessageStorageInfo::GetCacheSubfolder(bool current, const WStringEx& name) const {
  const WStringEx folder = GetCacheFolder(current);
  // An empty folder stays empty here, since AppendPath would otherwise return the bare name, a
  // path relative to the working folder.
  return folder.empty() ? WStringEx() : AppendPath(folder, name);
}

WStringEx CMessageStorageInfo::GetPreloadedSubfolder(const WStringEx& name) const {
  return preloaded_folder_.empty() ? WStringEx() : AppendPath(preloaded_folder_, name);
}

WStringEx CMessageStorageInfo::GetTargetSubfolder(bool preloaded, bool current,
                                                  const WStringEx& name) const {
  return preloaded ? GetPreloadedSubfolder(name) : GetCacheSubfolder(current, name);
}

WStringEx CMessageStorageInfo::GetMessagesFolder(bool current) const {
  return GetCacheSubfolder(current, kMessagesSubfolder);
}

WStringEx CMessageStorageInfo::GetWorkflowFolder(bool current) const {
  return GetCacheSubfolder(current, kWorkflowSubfolder);
}

WStringEx CMessageStorageInfo::GetPreloadedMessagesFolder() const {
  return GetPreloadedSubfolder(kMessagesSubfolder);
}

WStringEx CMessageStorageInfo::GetPreloadedWorkflowFolder() const {
  return GetPreloadedSubfolder(kWorkflowSubfolder);
}

WStringEx CMessageStorageInfo::GetActiveWorkflowFolder() const {
  const WStringEx current = GetWorkflowFolder(true);
  // Falls back to the preloaded workflow folder when the current cache has none on disk.
  return FolderExists(current) ? current : GetPreloadedWorkflowFolder();
}

bool CMessageStorageInfo::WriteCacheNumber(bool current) {
  // Writes only the current-user value.
  return RegWriteNumber(HKEY_CURRENT_USER, registry_key_, kCacheNumberValue,
                        static_cast<uint32_t>(GetCacheNumber(current)));
}

// SwitchCache(false) flips to the other cache and SwitchCache(true) keeps it; the registry is not
// written.
void CMessageStorageInfo::SwitchCache(bool current) { cache_number_ = GetCacheNumber(current); }

bool CMessageStorageInfo::HasCacheNumberChanged() const {
  int32_t stored = 0;
  // A missing value counts as unchanged; only a readable, different number reports a change.
  return ReadStoredCacheNumber(stored) && stored != cache_number_;
}

}  // namespace MRTTAV
