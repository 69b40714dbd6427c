// CConditionRefresh: the condition documents of a retrieval engine. The engine
// builds the same parts it sends in a request (system information, product
// manifest, user information) and the file information manifest, and hands them
// to its XML handler's filter, where message conditions read them.
//
// A refresh is made for one call and serves its engine: each operation rebuilds
// what it needs under the engine's critical section and does nothing without a
// product context. The system information waits for the connectivity check first
// (bounded, outside the lock: the check's thread takes it to mark the documents
// online). Builders may throw std::bad_alloc, which the message-data object
// catches.
#pragma once

#include "tav/wstring_ex.h"

namespace MRTTAV {

class CMsgUtil;

class CConditionRefresh {
 public:
  // `engine` outlives the refresh.
  explicit CConditionRefresh(CMsgUtil& engine) : engine_(engine) {}
  CConditionRefresh(const CConditionRefresh&) = delete;
  CConditionRefresh& operator=(const CConditionRefresh&) = delete;

  // The system information (after waiting for the check) and the server URL of
  // the base key for the handler.
  void RefreshSystemInfo();
  // The product manifest for the base key, also the policy store's condition document.
  void RefreshProductManifest();
  void RefreshUserInfo();
  // The file information manifest of a file tracker bound to the product context.
  void RefreshFileInfo();
  // The online attribute of the system information.
  void SetOnline(bool online);
  // Waits at most `milliseconds` for the check, then whether the system
  // information says online="true".
  bool IsOnline(int milliseconds);

 private:
  CMsgUtil& engine_;
};

}  // namespace MRTTAV
