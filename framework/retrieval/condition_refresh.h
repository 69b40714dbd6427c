// CConditionRefresh: the condition documents of a retrieval engine. The engine
// builds the same parts it sends in a request (system information, product
// manifest, user information) and the file information manifest, and hands them
// to its XML handler's filter, where message conditions read them.
//
// A refresh is made for one call and serves its engine: each operation rebuilds
// what it needs under the engine's request lock and, still holding it, hands the
// document to the engine's message cache (the lock order of msg_util.h); nothing
// without a product context. The system information waits for the connectivity
// check first (bounded, outside both locks: the check's thread takes the cache's
// to mark the documents online). Builders may throw std::bad_alloc, which the message-data object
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

  // The engine's operations of the same names (msg_util.h states what each does).
  void RefreshSystemInfo();
  void RefreshProductManifest();
  void RefreshUserInfo();
  void RefreshFileInfo();
  void SetOnline(bool online);
  bool IsOnline(int milliseconds);

 private:
  CMsgUtil& engine_;
};

}  // namespace MRTTAV
