// Watching for registry writes that did not happen because a hive's database could
// not be used (corrupt, unreadable, on a full disk): the registry functions of
// tav/registry.h answer such a write with false like any other, and most callers
// of the registry helpers drop that. A caller that must not lose state
// silently watches a stretch of its own work instead.
#pragma once

#include <string>

namespace MRTTAV {

// Counts, on the calling thread from construction on, the writes, deletions and
// key creations of tav/registry.h that failed because a database could not be
// used. Watches nest; each sees every failure of its own lifetime.
class RegistryWriteWatch;

namespace registry_internal {
// Called by the registry functions for every write that failed for want of a
// usable database.
void NoteUnavailableWrite(const std::string& reason);
}  // namespace registry_internal

class RegistryWriteWatch {
 public:
  RegistryWriteWatch();
  ~RegistryWriteWatch();
  RegistryWriteWatch(const RegistryWriteWatch&) = delete;
  RegistryWriteWatch& operator=(const RegistryWriteWatch&) = delete;

  int failures() const { return failures_; }
  // The database's reason for the first failure seen ("open database ...: file is
  // not a database"); empty when there was none.
  const std::string& first_reason() const { return first_reason_; }

 private:
  friend void registry_internal::NoteUnavailableWrite(const std::string& reason);

  RegistryWriteWatch* outer_;
  int failures_ = 0;
  std::string first_reason_;
};

}  // namespace MRTTAV
