// CMsgPolicy: the policy questions the framework asks before it communicates,
// and the application of the policy part of a server response.
//
// A small facade over a CMsgPolicyStore, which it does not own (the product
// context does); the store must outlive it. Without a store GetPolicy and
// SetPolicy fail, so every question answers with its "read failed" result
// (enabled). Nothing throws; the facade keeps no state but the store.
#pragma once

#include <cstddef>

#include "framework/tracking/msg_policy_store.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class CMsgPolicy {
 public:
  CMsgPolicy() = default;
  explicit CMsgPolicy(CMsgPolicyStore* store) : store_(store) {}
  virtual ~CMsgPolicy();

  // CMsgPolicyStore::GetPolicy and SetPolicy; false without a store.
  virtual bool GetPolicy(const WStringEx& type, wchar_t* buffer, size_t& size);
  virtual bool SetPolicy(const WStringEx& type, const WStringEx& value, bool from_server);

  void SetStore(CMsgPolicyStore* store) { store_ = store; }
  CMsgPolicyStore* GetStore() const { return store_; }

  // Stores the policies of the "message_policy" part of a multipart response in
  // the machine file. False when the text does not parse, the part has no status
  // or its status is not "ok" (ignoring case); nothing is stored then. Otherwise
  // every policy of the part is written (a policy without a type, or a write that
  // fails, is passed over) except "communication_option" = "opt-in" (ignoring
  // case): the server may stop communication, never start it. True.
  bool ApplyServerPolicies(const WStringEx& response_xml);

  // False when "auto_update" is "opt-out" or "disable" (ignoring case).
  bool IsAutoUpdateEnabled();
  // False when "communication_option" is "opt-out" (ignoring case). When it has
  // no value yet, "opt-in" is written to the user file and the answer is false
  // this once. True when the value cannot be read (260 characters or longer).
  bool IsCommunicationEnabled();
  // Whether the message tracking, feature usage and file information parts may
  // be sent: IsPolicyEnabled of their request types.
  bool IsMessageTrackingEnabled();
  bool IsFeatureUsageTrackingEnabled();
  bool IsFileTrackingEnabled();
  // Reads the policy into a buffer of 260 characters: false when it reads
  // "opt-out" or "disable" (ignoring case); true when it is empty, anything
  // else, or cannot be read (no store, or a value of 260 characters or longer).
  bool IsPolicyEnabled(const WStringEx& type);

 private:
  // The policy as read into a buffer of 260 characters; false when it does not
  // fit or cannot be read.
  bool ReadPolicy(const WStringEx& type, WStringEx& value);

  CMsgPolicyStore* store_ = nullptr;  // not owned
};

}  // namespace MRTTAV
