// CMsgFilter: decides whether a message may be used (IsValid) and shown
// (IsVisible) on this machine, from its condition expressions and dates.
//
// Conditions are evaluated against four documents that the retrieval engine
// hands over as XML text whenever it builds the matching part of a request
// (product manifest, system information, user information, file information
// manifest), and against the live registry. See condition_expression.h for the
// grammar and registry_condition.h for registry atoms. An atom is true when its
// XPath selects at least one node of the document its leading word chooses:
//
//   "/ProductManifest..."   product manifest        (words compared without case;
//   "/registry..."          the live registry        the XPath itself is passed on
//   "/systeminfo..."        system information       unchanged, except registry
//   "/userinfo..."          user information         atoms, lowercased whole)
//   "/fileinfomanifest..."  file information manifest
//   anything else           product manifest
//
// A document never set, or whose last text did not parse, selects nothing. An
// invalid XPath, or one that gives no node-set, makes the atom false; so does one
// that needs more than kConditionXPathOperationLimit steps: conditions come from
// the server and from page script, and nested predicates could otherwise keep
// the caller busy for hours on these small documents. Nothing here throws.
//
// Messages are element nodes of a message document (platform::xml::Node), read
// through their attributes "validity", "visibility" (expressions; absent means
// true), "valid-from" and "valid-to" (times: see condition_time.h).
//
// Threads: not synchronised. The owner evaluates on one thread; whoever
// updates the documents from another (the retrieval engine) holds the lock that
// also guards the evaluations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tav/platform/xml_document.h"
#include "framework/conditions/condition_expression.h"

namespace MRTTAV {

// One atom as an evaluation read it: the document it went to, its answer, and
// what it read there (the registry document built for a registry atom, the first
// node selected for a document atom; empty when it selected nothing).
struct ConditionAtomTrace {
  std::wstring atom;
  ConditionDocument document = ConditionDocument::kProductManifest;
  bool value = false;
  std::wstring read;
};

// One rule of a validity or visibility decision, in the order the decision
// takes them; a decision stops at its first failing rule, so later rules are
// not listed. `detail` holds what the rule compared (an expression, a time).
struct FilterRuleTrace {
  std::wstring rule;  // "validity", "valid-to", "visibility", "valid-from"
  bool passed = false;
  std::wstring detail;
  std::vector<ConditionAtomTrace> atoms;
};
using FilterTrace = std::vector<FilterRuleTrace>;

// Far beyond what a real condition needs on these documents (a walk of all
// nodes of a 10,000-file manifest takes some 10,000 steps), and some tens of
// milliseconds of work.
inline constexpr unsigned long kConditionXPathOperationLimit = 1'000'000;

class CMsgFilter {
 public:
  CMsgFilter();
  virtual ~CMsgFilter();
  CMsgFilter(const CMsgFilter&) = delete;
  CMsgFilter& operator=(const CMsgFilter&) = delete;

  // True when the "validity" expression holds and the message has not expired
  // (a "valid-to" of ten characters or more is not before now). Now is `now`
  // when given, else the wall clock (platform::NowSeconds). False for a null node.
  virtual bool IsValid(platform::xml::Node message,
                       std::optional<int64_t> now = std::nullopt) const;
  // True when the "visibility" expression holds, the message has started
  // ("valid-from" before now) and has not expired; now is the wall clock.
  virtual bool IsVisible(platform::xml::Node message) const;
  // IsVisible at a given moment, for callers that hold the time and for tests.
  bool IsVisibleAt(platform::xml::Node message, int64_t now) const;

  // IsValid and IsVisibleAt that also say, rule by rule, what they read: the
  // same decision, for whoever must explain it.
  bool ExplainValid(platform::xml::Node message, int64_t now, FilterTrace& trace) const;
  bool ExplainVisible(platform::xml::Node message, int64_t now, FilterTrace& trace) const;

  // The expression against the current documents and the registry; `atoms`,
  // when given, receives the atoms evaluated, in order.
  bool EvaluateCondition(std::wstring_view expression,
                         std::vector<ConditionAtomTrace>* atoms = nullptr) const;

  // Each loads its text into its document, replacing what it held, and logs the
  // text (level 1; the file information manifest at level 4). True when the
  // text parsed; otherwise the document selects nothing until the next load.
  bool SetProductManifest(std::wstring_view xml);
  bool SetSystemInfo(std::wstring_view xml);
  bool SetUserInfo(std::wstring_view xml);
  bool SetFileInfoManifest(std::wstring_view xml);

  // Sets every node "/systeminfo/@online" of the system information to "true"
  // or "false"; nothing happens where there is none (no document, no attribute).
  void SetOnline(bool online);
  // True when the first node "/systeminfo/@online" reads exactly "true".
  bool IsOnline() const;

  // While one lives, each atom is evaluated once and its answer reused: for a pass
  // over many messages, whose conditions mostly repeat a few atoms. A registry
  // atom is read once too (a pass takes milliseconds) and logs what it read every
  // time, as an evaluation does. Setting a document forgets the answers. A pass
  // within a pass is part of the outer one.
  class AtomPass {
   public:
    explicit AtomPass(const CMsgFilter& filter);
    ~AtomPass();
    AtomPass(const AtomPass&) = delete;
    AtomPass& operator=(const AtomPass&) = delete;

   private:
    const CMsgFilter& filter_;
    bool outermost_;
  };

 private:
  // An atom's answer within a pass, and what it read once someone asked.
  struct AtomAnswer {
    bool value = false;
    std::optional<std::wstring> read;
  };

  // One rule of an expression attribute; the date rules follow it.
  bool CheckExpression(platform::xml::Node message, const wchar_t* attribute,
                       FilterTrace* trace) const;
  bool CheckValid(platform::xml::Node message, int64_t now, FilterTrace* trace) const;
  bool CheckVisible(platform::xml::Node message, int64_t now, FilterTrace* trace) const;
  bool EvaluateAtom(std::wstring_view atom, std::wstring* read = nullptr) const;
  bool EvaluateRegistryAtomInPass(std::wstring_view atom, std::wstring* read) const;
  const platform::xml::Document& DocumentFor(ConditionDocument which) const;
  static bool LoadDocument(platform::xml::Document& document, std::wstring_view xml, int log_level);

  platform::xml::Document product_manifest_;
  platform::xml::Document system_info_;
  platform::xml::Document user_info_;
  platform::xml::Document file_info_manifest_;
  ConditionAtomEvaluator atom_evaluator_;
  // The answers of the current pass; absent outside one.
  mutable std::optional<std::unordered_map<std::wstring, AtomAnswer>> pass_answers_;
};

}  // namespace MRTTAV
