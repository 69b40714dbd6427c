// CMessageStorageInfo: where one product's messages are cached.
//
// Each user has two caches per product and language, a double buffer: readers use
// the current one while a retrieval fills the other, and the REG_DWORD
// "CacheNumber" under the product key names the current one (1 or 2). A third,
// preloaded cache in the all-users folder (always number 1) holds the messages an
// installation puts there for every user. The folders are
//   <user application data>/Mirat/Messages/<License>_<SourceID>/<LangCode>/MessageCache1 and ...2
//   <all-users application data>/Mirat/Messages/<License>_<SourceID>/<LangCode>/MessageCache1
// each with the sub-folders "Messages" and "Workflow". Folders are never created
// here; the writers create them.
//
// The storage answers the tokens License, SourceID and LangCode from its own
// fields (taken from the product's token replacer at Initialize, as given: a
// language "EN" stays "EN") and has no next provider, so its own replacer knows
// those three tokens only.
//
// Without a license or a language, or when they are no plain folder names (hold a
// "/" or "\", are "." or "..", or expand to such), every folder stays empty: the
// cache must not leave the messages tree, because the console deletes the folder
// above the caches before each run. Such identifiers are logged; "CacheNumber" is
// then neither read nor written. Sub-folders of an empty folder are empty too,
// never a bare relative "Messages" that would land in the working folder.
//
// Registry failures are silent: a number that cannot be read leaves the one in
// memory, a failed write is ignored.
//
// Not thread-safe: the product context sets it up; processes share the registry
// value and learn of another's switch through HasCacheNumberChanged.
#pragma once

#include <cstdint>

#include "framework/tokens/token_replacer.h"
#include "tav/token_value_provider.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// The only numbers that name a cache; the preloaded cache is always number 1.
inline constexpr int kFirstCacheNumber = 1;
inline constexpr int kSecondCacheNumber = 2;

class CMessageStorageInfo : public WTokenValueProvider {
 public:
  // Empty folders and identifiers, cache number 2, the own replacer bound to this.
  CMessageStorageInfo();
  // Copies like the assignment below.
  CMessageStorageInfo(const CMessageStorageInfo& other);
  ~CMessageStorageInfo() override = default;

  // License and LangCode give the license and the language, SourceID the source
  // (an empty one too); true for those three. Every other identifier goes to the
  // next provider, which is always null: false.
  bool GetTokenValue(int id, WStringEx& value) override;
  // Copies the three identifiers, the registry key, the three folders and the
  // cache number; the own replacer stays bound to this object and the next
  // provider is null.
  CMessageStorageInfo& operator=(const CMessageStorageInfo& other);
  // `text` with License, SourceID and LangCode replaced by the own values.
  virtual WStringEx ReplaceTokens(const WStringEx& text) const;

  // Takes license, source and language from `product_replacer` ("<License>",
  // "<SourceID>", "<LangCode>" replaced) and keeps `registry_key`. Then, unless the
  // folders are refused (above): the cache number from "CacheNumber" (current
  // user, else machine; when neither has it the number in memory is written for
  // the current user) and the three folders. Always true.
  bool Initialize(const WStringEx& registry_key, const WTokenReplacer& product_replacer);

  // `current` true: the cache number; false: 2 when it is 1, else 1.
  int GetCacheNumber(bool current) const;
  // The cache 1 or 2 folder by GetCacheNumber(current); empty for another number.
  WStringEx GetCacheFolder(bool current) const;
  // GetCacheFolder(current) with `name` appended; empty when that is empty.
  WStringEx GetCacheSubfolder(bool current, const WStringEx& name) const;
  // The preloaded folder with `name` appended; empty when that is empty.
  WStringEx GetPreloadedSubfolder(const WStringEx& name) const;
  // Where a response goes: the preloaded sub-folder when `preloaded` (whatever
  // `current` says), else GetCacheSubfolder(current, name).
  WStringEx GetTargetSubfolder(bool preloaded, bool current, const WStringEx& name) const;
  WStringEx GetMessagesFolder(bool current) const;
  WStringEx GetWorkflowFolder(bool current) const;
  WStringEx GetPreloadedMessagesFolder() const;
  WStringEx GetPreloadedWorkflowFolder() const;
  // GetWorkflowFolder(true) when that folder exists, else the preloaded one.
  WStringEx GetActiveWorkflowFolder() const;

  // Writes GetCacheNumber(current) as "CacheNumber" for the current user; the
  // number in memory stays. True when written.
  bool WriteCacheNumber(bool current);
  // The cache number := GetCacheNumber(current): false flips it, true keeps it.
  void SwitchCache(bool current);
  // True when the stored "CacheNumber" (current user, else machine) differs from
  // the number in memory; false when neither hive has one.
  bool HasCacheNumberChanged() const;

  const WStringEx& GetLicense() const { return license_; }
  const WStringEx& GetSource() const { return source_; }
  const WStringEx& GetLanguage() const { return language_; }
  const WStringEx& GetRegistryKey() const { return registry_key_; }

 private:
  // Reads "CacheNumber" (current user, else machine); false when neither has one.
  bool ReadStoredCacheNumber(int32_t& number) const;
  void CopyFrom(const CMessageStorageInfo& other);

  WStringEx license_;
  WStringEx source_;
  WStringEx language_;
  WStringEx registry_key_;
  WStringEx cache1_folder_;
  WStringEx cache2_folder_;
  WStringEx preloaded_folder_;
  int32_t cache_number_ = kSecondCacheNumber;
  WTokenReplacer replacer_;  // bound to this object
};

}  // namespace MRTTAV
