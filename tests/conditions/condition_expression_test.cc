// The expression grammar on its own: where it splits, what it short-circuits,
// and which document an atom goes to.
#include "framework/conditions/condition_expression.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace MRTTAV {
namespace {

// Atoms are names of truth values: "t1", "t2" true, "f1", "f2" false; anything
// else is false. Records the atoms asked, in order.
struct Recorder {
  // Stores each atom exactly as it was handed over, so the cases can see where the split and the
  // trim happened.
  std::vector<std::wstring> asked;
  bool operator()(std::wstring_view atom) {
    asked.emplace_back(atom);
    return !atom.empty() && atom.front() == L't';
  }
};

// The recorder is captured by reference, so its list of atoms can still be read after the call.
bool Evaluate(std::wstring_view expression, std::vector<std::wstring>* asked = nullptr) {
  Recorder recorder;
  const bool result = EvaluateConditionExpression(
      expression, [&recorder](std::wstring_view atom) { return recorder(atom); });
  if (asked) *asked = recorder.asked;
  return result;
}

// The split is first at " OR ", then at " | ", then at " AND ", each needing one blank on either
// side and the exact case. For example "t1 AND f1 | t2" is (t1 AND f1) | t2: t1 is true, f1 is
// false, so t2 decides. An empty side is true and asks nothing, so "t1 AND " is true, while "t1
// AND  " leaves one blank that is trimmed to "" and handed to the callback, which answers false.
TEST(ConditionExpression, SplitsAndShortCircuits) {
  struct Case {
    const char* name;
    std::wstring expression;
    bool expected;
    std::vector<std::wstring> asked;
  };
  // The literal row splits at " OR " first: "f1[@a='" is false, then "'] AND t1" asks "']", which
  // is false, and t1 is never asked.
  const Case kCases[] = {
      {"empty expression", L"", true, {}},
      {"single atom", L"t1", true, {L"t1"}},
      {"atom trimmed", L"  t1\t", true, {L"t1"}},
      {"a AND b OR c, a false: c decides", L"f1 AND t1 OR t2", true, {L"f1", L"t2"}},
      {"a AND b OR c, a false, c false", L"f1 AND t1 OR f2", false, {L"f1", L"f2"}},
      {"OR splits before AND: a OR b AND c is a OR (b AND c)", L"t1 OR f1 AND f2", true, {L"t1"}},
      {"OR right side not evaluated after true", L"t1 OR f1", true, {L"t1"}},
      {"AND right side not evaluated after false", L"f1 AND t1", false, {L"f1"}},
      {"AND evaluates right side after true", L"t1 AND f1", false, {L"t1", L"f1"}},
      {"pipe is or", L"f1 | t1", true, {L"f1", L"t1"}},
      {"pipe short-circuits", L"t1 | f1", true, {L"t1"}},
      {"OR splits before pipe", L"f1 | f2 OR t1", true, {L"f1", L"f2", L"t1"}},
      {"pipe splits before AND", L"t1 AND f1 | t2", true, {L"t1", L"f1", L"t2"}},
      {"lowercase or is one atom", L"f1 or t1", false, {L"f1 or t1"}},
      {"lowercase and is one atom", L"t1 and f1", true, {L"t1 and f1"}},
      {"operator needs a blank on each side", L"f1 OR\tt1", false, {L"f1 OR\tt1"}},
      {"two blanks: the extra one is trimmed", L"f1  OR  t1", true, {L"f1", L"t1"}},
      {"empty right side of AND is true", L"t1 AND ", true, {L"t1"}},
      {"empty left side of OR is true", L" OR f1", true, {}},
      {"operator inside a literal still splits",
       L"f1[@a=' OR '] AND t1",
       false,
       {L"f1[@a='", L"']"}},
      {"blank-only side is no empty side: handed on trimmed", L"t1 AND  ", false, {L"t1", L""}},
      {"long chain", L"f1 OR f2 OR f1 OR t2 OR f1", true, {L"f1", L"f2", L"f1", L"t2"}},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    std::vector<std::wstring> asked;
    EXPECT_EQ(Evaluate(row.expression, &asked), row.expected);
    EXPECT_EQ(asked, row.asked);
  }
}

// There are 200,000 groups joined by OR. Each group asks only f1, because AND stops at false, and
// the final t2 makes 200,001 atoms asked; the text holds 400,000 operators.
TEST(ConditionExpression, ThousandsOfOperatorsNeedNoDeepRecursion) {
  std::wstring expression;
  for (int i = 0; i < 200000; ++i) expression += L"f1 AND t1 OR ";
  expression += L"t2";
  std::vector<std::wstring> asked;
  EXPECT_TRUE(Evaluate(expression, &asked));
  EXPECT_EQ(asked.size(), 200001u);
}

TEST(ConditionExpression, ChoosesDocumentByLeadingWord) {
  struct Case {
    const char* name;
    std::wstring atom;
    ConditionDocument expected;
  };
  const Case kCases[] = {
      {"product manifest, any case", L"/productmanifest/licenseinfolist",
       ConditionDocument::kProductManifest},
      {"registry", L"/registry/regkey", ConditionDocument::kRegistry},
      {"registry in capitals", L"/REGISTRY/REGKEY", ConditionDocument::kRegistry},
      {"registry after blanks", L"  /Registry", ConditionDocument::kRegistry},
      {"system info", L"/systeminfo[@online='true']", ConditionDocument::kSystemInfo},
      {"user info", L"/UserInfo/@profileid", ConditionDocument::kUserInfo},
      {"file info manifest", L"/fileinfomanifest/fileinfolist",
       ConditionDocument::kFileInfoManifest},
      {"any root", L"/*[@version]", ConditionDocument::kProductManifest},
      {"relative path", L"systeminfo", ConditionDocument::kProductManifest},
      {"descendant path", L"//systeminfo", ConditionDocument::kProductManifest},
      {"prefix is enough", L"/registryx", ConditionDocument::kRegistry},
      {"empty", L"", ConditionDocument::kProductManifest},
  };
  for (const Case& row : kCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ChooseConditionDocument(row.atom), row.expected);
  }
}

}  // namespace
}  // namespace MRTTAV
