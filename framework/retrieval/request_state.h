// The small pieces of state a request carries and that survive between
// retrievals: which server to talk to, the message-system launch counter and the
// request version; with the fixed policy request and the wrapper that turns the
// server's policy part into a document of its own.
//
// Every key is a product key (the base registry key unless a caller says
// otherwise). Registry failures are silent: a missing URL gives the default, a
// missing counter reads as 0, a failed write leaves the old state. Nothing throws;
// no lock is taken.
#pragma once

#include <cstdint>

#include "tav/wstring_ex.h"

namespace MRTTAV {

// "MessageServerURL" under the key from HKEY_CURRENT_USER, else from
// HKEY_LOCAL_MACHINE, else DefaultMessageServerUrl(). A value counts only when it
// is a text that is not empty and shorter than 260 characters.
WStringEx GetMessageServerUrl(const WStringEx& key);

// The message-system launch counter: "Launches" under key + "\msgsys" in
// HKEY_CURRENT_USER. Read gives 0 when it is missing; Increment reads, adds 1
// (wrapping at 2^32) and writes the result; Reset writes 0.
int32_t ReadMsgSysLaunches(const WStringEx& key);
void IncrementMsgSysLaunches(const WStringEx& key);
void ResetMsgSysLaunches(const WStringEx& key);

// "RequestVersion" under the key in HKEY_LOCAL_MACHINE; 3 when it is missing or
// not a number.
uint32_t ReadRequestVersion(const WStringEx& key);

// "<request version=\"1\" type=\"message_policy\" />\n": the last part of every
// request list.
WStringEx GetPolicyRequest();

// The server's policy part (its XML text) as the first of four parts of a
// multipart document, the other three empty, for the message policy store.
WStringEx WrapPolicyResponse(const WStringEx& policy_xml);

}  // namespace MRTTAV
