#include "framework/conditions/condition_expression.h"

#include "tav/platform/text.h"
#include "framework/conditions/condition_names.h"

namespace MRTTAV {
namespace {

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (platform::ToLowerChar(text[i]) != platform::ToLowerChar(prefix[i])) return false;
  }
  return true;
}

// Splitting at the first operator and evaluating the right side again is the
// same as cutting at every occurrence, left to right: the left side of a cut
// never holds that operator. So each level is a loop over its pieces, and a
// piece goes down to the next operator.
enum class Level { kOr, kPipe, kAnd, kAtom };

bool EvaluateLevel(std::wstring_view text, Level level, const ConditionAtomEvaluator& atom);

bool EvaluatePiece(std::wstring_view piece, Level level, const ConditionAtomEvaluator& atom) {
  switch (level) {
    case Level::kOr:
      return EvaluateLevel(piece, Level::kPipe, atom);
    case Level::kPipe:
      return EvaluateLevel(piece, Level::kAnd, atom);
    default:
      if (piece.empty()) return true;
      return atom(TrimConditionText(piece));
  }
}

bool EvaluateLevel(std::wstring_view text, Level level, const ConditionAtomEvaluator& atom) {
  std::wstring_view op;
  switch (level) {
    case Level::kOr:
      op = kConditionOrOperator;
      break;
    case Level::kPipe:
      op = kConditionPipeOperator;
      break;
    default:
      op = kConditionAndOperator;
      break;
  }
  const bool is_or = level != Level::kAnd;
  for (;;) {
    const size_t cut = text.find(op);
    const std::wstring_view piece = cut == std::wstring_view::npos ? text : text.substr(0, cut);
    const bool value = EvaluatePiece(piece, level, atom);
    if (cut == std::wstring_view::npos) return value;
    if (value == is_or) return value;  // true decides an or, false an and
    text.remove_prefix(cut + op.size());
  }
}

}  // namespace

bool EvaluateConditionExpression(std::wstring_view expression, const ConditionAtomEvaluator& atom) {
  return EvaluateLevel(expression, Level::kOr, atom);
}

ConditionDocument ChooseConditionDocument(std::wstring_view atom) {
  struct Route {
    const wchar_t* word;
    ConditionDocument document;
  };
  static constexpr Route kRoutes[] = {
      {kProductManifestWord, ConditionDocument::kProductManifest},
      {kRegistryWord, ConditionDocument::kRegistry},
      {kSystemInfoWord, ConditionDocument::kSystemInfo},
      {kUserInfoWord, ConditionDocument::kUserInfo},
      {kFileInfoManifestWord, ConditionDocument::kFileInfoManifest},
      {kAnyRootWord, ConditionDocument::kProductManifest},
  };
  const std::wstring_view trimmed = TrimConditionText(atom);
  for (const Route& route : kRoutes) {
    if (StartsWithNoCase(trimmed, route.word)) return route.document;
  }
  return ConditionDocument::kProductManifest;
}

std::wstring_view TrimConditionText(std::wstring_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace MRTTAV
