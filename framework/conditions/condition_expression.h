// The grammar of message condition expressions, apart from what an atom means.
//
//   expression = empty | atom | expression " OR " expression
//              | expression " | " expression | expression " AND " expression
//
// The text is split at the first " OR " anywhere; only when there is none, at the
// first " | "; only when there is none of those either, at the first " AND ". So
// "a AND b OR c" is "(a AND b) OR c". Operators are case-sensitive, need exactly
// one blank on each side, and are recognised even inside an XPath string literal.
// Both kinds short-circuit left to right. An empty side (nothing at all) is true.
//
// These are pure functions: the caller decides what an atom means.
#pragma once

#include <functional>
#include <string_view>

namespace MRTTAV {

// Answers one atom: the text between operators, trimmed of white space at both
// ends, never empty before trimming (it may be empty after: a side of blanks only).
using ConditionAtomEvaluator = std::function<bool(std::wstring_view atom)>;

// Evaluates `expression`, calling `atom` left to right for the atoms it needs and
// never for one that a short circuit skips or for an empty side. A side of white
// space only is no empty side: it reaches `atom` as an empty text (an empty
// XPath, which selects nothing). Iterative: an expression of any length with any
// number of operators is evaluated without deep recursion.
bool EvaluateConditionExpression(std::wstring_view expression, const ConditionAtomEvaluator& atom);

// The document an atom is evaluated against, chosen by the beginning of the
// trimmed atom compared without case: "/ProductManifest", "/registry",
// "/systeminfo", "/userinfo", "/fileinfomanifest", "/*", first match wins;
// anything else goes to the product manifest.
enum class ConditionDocument {
  kProductManifest,
  kRegistry,
  kSystemInfo,
  kUserInfo,
  kFileInfoManifest,
};
ConditionDocument ChooseConditionDocument(std::wstring_view atom);

// White space (blank, tab, CR, LF, VT, FF) removed at both ends.
std::wstring_view TrimConditionText(std::wstring_view text);

}  // namespace MRTTAV
