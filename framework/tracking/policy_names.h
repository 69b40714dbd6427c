// The message policy's external names in one place: the policy file, its XML
// format, the policy types and values the framework interprets, and where the
// server's policy part is read in a response.
#pragma once

#include <cstddef>

namespace MRTTAV::policy_names {

// One file of this name in each of the three policy folders (product, machine,
// user). The product's own file is shipped with it and never written.
inline constexpr wchar_t kPolicyFileName[] = L"Message.policy";

// What a missing or unreadable policy file reads as.
inline constexpr wchar_t kEmptyPolicyList[] =
    L"<?xml version=\"1.0\" encoding=\"utf-8\"?><policylist version=\"1\"></policylist>";

// The policy file format: <policylist version="1"><policy type= value= when=
// timestamp= />...</policylist>. A policy of a type is the first `policy` element
// whose `type` equals it exactly; the elements are selected with kPoliciesXPath
// and compared in code, so that a type never becomes part of an XPath.
inline constexpr wchar_t kPolicyListXPath[] = L"/policylist";
inline constexpr wchar_t kPoliciesXPath[] = L"/policylist/policy";
inline constexpr wchar_t kPolicyListElement[] = L"policylist";
inline constexpr wchar_t kPolicyElement[] = L"policy";
inline constexpr wchar_t kVersionAttribute[] = L"version";
inline constexpr wchar_t kPolicyListVersion[] = L"1";
inline constexpr wchar_t kTypeAttribute[] = L"type";
inline constexpr wchar_t kValueAttribute[] = L"value";
// An XPath evaluated against the condition document; empty means "always".
inline constexpr wchar_t kWhenAttribute[] = L"when";
// Seconds since 1970-01-01 UTC, decimal, of the last change; empty reads as 0.
inline constexpr wchar_t kTimestampAttribute[] = L"timestamp";

// The server's policy part of a multipart response.
inline constexpr wchar_t kServerPolicyStatusXPath[] =
    L"/multipart/response[@type=\"message_policy\"]/@status";
inline constexpr wchar_t kServerPoliciesXPath[] =
    L"/multipart/response[@type=\"message_policy\"]/messagepolicies/policy";
inline constexpr wchar_t kServerPolicyTypeXPath[] = L"@type";
inline constexpr wchar_t kServerPolicyValueXPath[] = L"@value";
inline constexpr wchar_t kServerStatusOk[] = L"ok";  // compared ignoring case

// Policy types the framework interprets.
inline constexpr wchar_t kCommunicationOption[] = L"communication_option";
inline constexpr wchar_t kAutoUpdate[] = L"auto_update";
inline constexpr wchar_t kMessageTrackingRequest[] =
    L"communication_request_type_message_tracking";
inline constexpr wchar_t kFeatureUsageRequest[] =
    L"communication_request_type_feature_usage_track";
inline constexpr wchar_t kFileTrackingRequest[] = L"communication_request_type_ft";

// Policy values, all compared ignoring case.
inline constexpr wchar_t kOptIn[] = L"opt-in";
inline constexpr wchar_t kOptOut[] = L"opt-out";
inline constexpr wchar_t kDisable[] = L"disable";

// The buffer, in characters with the terminator, into which the policy
// questions read a value: a value of this length or longer fails to read.
inline constexpr size_t kPolicyValueCapacity = 260;

}  // namespace MRTTAV::policy_names
