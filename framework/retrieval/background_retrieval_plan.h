// When a product's messages are retrieved in the background: the decisions of
// CMessageData::CheckAndStartRetrieval as pure functions of what it read, with
// the registry reads beside them.
//
// The order of the check, with `force` and `update_only` from the caller:
//   1. "Retrieve" (ReadRetrieveSetting); nothing at all happens unless it is 1 or
//      the check is forced.
//   2. The message policy is asked unless forced: its auto-update rule and its
//      communication rule (whether retrieval is allowed).
//   3. PlanBackgroundRetrieval turns the answers into the engine's autoupdate
//      flag, whether a retrieval is wanted, and whether it asks for "Update"
//      messages only.
//   4. A wanted retrieval that is not forced must also be due by its schedule
//      (IsRetrievalDueAtStartup).
// Nothing here takes a lock or throws (allocation failures aside).
#pragma once

#include <cstdint>

#include "framework/schedules/schedule_data_iter.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// What the message policy says, asked only when the check is not forced.
struct RetrievalPolicyAnswers {
  bool auto_update = true;  // CMsgPolicy::IsAutoUpdateEnabled
  bool allowed = true;     // CMsgPolicy::IsCommunicationEnabled
};

struct BackgroundRetrievalPlan {
  bool auto_update = false;  // becomes the engine's autoupdate flag
  bool start = false;       // a retrieval is wanted (the schedule may still say no)
  bool update_only = false;  // the retrieval asks for "Update" messages only
};

// For a check that passed step 1: a forced check retrieves whatever the policy and
// the auto-retrieve flag say, in full, without auto-update; otherwise the policy
// decides, and a policy that forbids retrieval but allows auto-update still gets
// a retrieval of "Update" messages. `policy` is ignored when `force`.
BackgroundRetrievalPlan PlanBackgroundRetrieval(bool force, bool update_only, bool auto_retrieve,
                                                const RetrievalPolicyAnswers& policy);

// "Retrieve" under `base_key` from HKEY_CURRENT_USER, else HKEY_LOCAL_MACHINE;
// 1 when neither has a number.
uint32_t ReadRetrieveSetting(const WStringEx& base_key);

// The schedule name: the product's override when it has one (not empty), else "msg".
WStringEx RetrievalScheduleName(const WStringEx& product_override);
// The schedule code: the first four characters of the name three times, each
// filled up to four with NUL characters (12 characters), so that the three keys of
// the schedule are all "<retrieve key>\<name>": "msgcenter" gives "msgc" three
// times, "msg" gives "msg\0" three times.
WStringEx RetrievalScheduleCode(const WStringEx& schedule_name);

// Whether the once-a-day schedule `schedule_code` under `retrieve_key` is due at
// start-up, committing it when it is (a display schedule of every day at startup,
// schedules/schedule_data_iter.h): so a product retrieves in the background at
// most once a day, and a day whose retrieval failed is not retried before the
// next day. `clock` replaces the wall clock for tests. `decision`, when given,
// receives what the schedule decided.
bool IsRetrievalDueAtStartup(const WStringEx& retrieve_key, const WStringEx& schedule_code,
                             ScheduleClock clock = nullptr,
                             ScheduleDecision* decision = nullptr);

}  // namespace MRTTAV
