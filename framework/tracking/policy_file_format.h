// The policy file's XML format (Message.policy in each policy folder), and what a
// missing or unreadable one reads as. The policy types and values the framework
// interprets are those the server sends (framework/names/response_xpaths.h).
#pragma once

namespace MRTTAV::policy_file {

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

}  // namespace MRTTAV::policy_file
