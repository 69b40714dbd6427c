/*
 * Decides validity and visibility by running a message's expression through the condition grammar,
 * with each atom answered by an XPath selection on one of four loaded documents or by the registry
 * code, then comparing its time attributes with now. The public checks share CheckValid and
 * CheckVisible, which take an optional trace that Record and RecordTime fill only when given. An
 * AtomPass keeps per-atom answers in pass_answers_, which every document change empties.
 */
#include "framework/conditions/msg_filter.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "tav/logger.h"
#include "tav/platform/clock.h"
#include "framework/conditions/condition_names.h"
#include "framework/conditions/condition_time.h"
#include "framework/conditions/registry_condition.h"
#include "framework/names/request_templates.h"
#include "framework/names/response_xpaths.h"

namespace MRTTAV {

using platform::xml::Document;
using platform::xml::Node;

// The evaluator keeps this; copying is deleted, so the object can be neither copied nor moved and
// the captured pointer stays its own.
CMsgFilter::CMsgFilter()
    : atom_evaluator_([this](std::wstring_view atom) { return EvaluateAtom(atom); }) {}

CMsgFilter::~CMsgFilter() = default;

namespace {

// A rule's outcome, recorded when a trace is asked for.
bool Record(FilterTrace* trace, const wchar_t* rule, bool passed, std::wstring_view detail,
            std::vector<ConditionAtomTrace> atoms = {}) {
  if (trace != nullptr) {
    trace->push_back({rule, passed, std::wstring(detail), std::move(atoms)});
  }
  return passed;
}

// A date rule's outcome; its detail is only made when a trace is asked for, so
// that the everyday decision does not pay for it.
bool RecordTime(FilterTrace* trace, const wchar_t* rule, bool passed, std::wstring_view text,
                int64_t now) {
  if (trace == nullptr) return passed;
  return Record(trace, rule, passed,
                L"\"" + std::wstring(text) + L"\" against now " + std::to_wstring(now));
}

}  // namespace

bool CMsgFilter::IsValid(Node message, std::optional<int64_t> now) const {
  // Only valid-to is checked here, never valid-from, which belongs to visibility.
  return CheckValid(message, now ? *now : platform::NowSeconds(), nullptr);
}

bool CMsgFilter::IsVisible(Node message) const {
  return IsVisibleAt(message, platform::NowSeconds());
}

bool CMsgFilter::IsVisibleAt(Node message, int64_t now) const {
  return CheckVisible(message, now, nullptr);
}

bool CMsgFilter::ExplainValid(Node message, int64_t now, FilterTrace& trace) const {
  return CheckValid(message, now, &trace);
}

bool CMsgFilter::ExplainVisible(Node message, int64_t now, FilterTrace& trace) const {
  return CheckVisible(message, now, &trace);
}

bool CMsgFilter::CheckExpression(Node message, const wchar_t* attribute,
                                 FilterTrace* trace) const {
  const std::wstring expression = message.GetAttribute(attribute);
  std::vector<ConditionAtomTrace> atoms;
  // Atoms are collected only when a trace is asked for; the rule's detail is the raw attribute
  // text, empty when the attribute is absent.
  const bool holds = EvaluateCondition(expression, trace != nullptr ? &atoms : nullptr);
  return Record(trace, attribute, holds, expression, std::move(atoms));
}

bool CMsgFilter::CheckValid(Node message, int64_t now, FilterTrace* trace) const {
  if (message.IsNull() || !CheckExpression(message, kValidityAttribute, trace)) return false;
  const std::wstring valid_to = message.GetAttribute(kValidToAttribute);
  return RecordTime(trace, kValidToAttribute, HasConditionNotExpired(valid_to, now), valid_to,
                    now);
}

bool CMsgFilter::CheckVisible(Node message, int64_t now, FilterTrace* trace) const {
  // Rules run as visibility, valid-from, valid-to, and the first failure returns, so the trace
  // ends with the failing rule.
  if (message.IsNull() || !CheckExpression(message, kVisibilityAttribute, trace)) return false;
  const std::wstring valid_from = message.GetAttribute(kValidFromAttribute);
  if (!RecordTime(trace, kValidFromAttribute, HasConditionStarted(valid_from, now), valid_from,
                  now)) {
    return false;
  }
  const std::wstring valid_to = message.GetAttribute(kValidToAttribute);
  return RecordTime(trace, kValidToAttribute, HasConditionNotExpired(valid_to, now), valid_to,
                    now);
}

bool CMsgFilter::EvaluateCondition(std::wstring_view expression,
                                   std::vector<ConditionAtomTrace>* atoms) const {
  // Without a trace the stored evaluator is reused instead of building a new one per call.
  if (atoms == nullptr) return EvaluateConditionExpression(expression, atom_evaluator_);
  return EvaluateConditionExpression(expression, [this, atoms](std::wstring_view atom) {
    ConditionAtomTrace traced;
    traced.atom = atom;
    traced.document = ChooseConditionDocument(atom);
    traced.value = EvaluateAtom(atom, &traced.read);
    atoms->push_back(std::move(traced));
    // Appended in evaluation order, so atoms a short circuit skips never appear.
    return atoms->back().value;
  });
}

CMsgFilter::AtomPass::AtomPass(const CMsgFilter& filter)
    : filter_(filter), outermost_(!filter.pass_answers_) {
  if (outermost_) filter_.pass_answers_.emplace();
}

CMsgFilter::AtomPass::~AtomPass() {
  if (outermost_) filter_.pass_answers_.reset();
}

bool CMsgFilter::EvaluateRegistryAtomInPass(std::wstring_view atom, std::wstring* read) const {
  if (!pass_answers_) return EvaluateRegistryAtom(atom, read);
  try {
    // The first request for an atom runs the registry evaluation and keeps its XML; later ones log
    // the kept XML again instead of reading the registry.
    const auto [found, added] = pass_answers_->try_emplace(std::wstring(atom));
    AtomAnswer& answer = found->second;
    if (added) {
      // The document's XML is kept (empty when none was built) to log it again.
      std::wstring document_xml;
      answer.value = EvaluateRegistryAtom(atom, &document_xml);
      answer.read = std::move(document_xml);
    } else {
      LogRegistryAtom(atom, *answer.read);
    }
    if (read != nullptr) *read = *answer.read;
    return answer.value;
  } catch (const std::bad_alloc&) {
    // Removing the entry keeps a half-filled answer, with no read text, from being reused by a
    // later call.
    if (pass_answers_) pass_answers_->erase(std::wstring(atom));
    return false;
  }
}

bool CMsgFilter::EvaluateAtom(std::wstring_view atom, std::wstring* read) const {
  const ConditionDocument which = ChooseConditionDocument(atom);
  // Registry atoms go their own way and never reach DocumentFor.
  if (which == ConditionDocument::kRegistry) return EvaluateRegistryAtomInPass(atom, read);
  try {
    AtomAnswer* answer = nullptr;
    if (pass_answers_) {
      const auto [found, added] = pass_answers_->try_emplace(std::wstring(atom));
      answer = &found->second;
      // A kept answer is reused unless the caller wants the read text and it was not stored; then
      // the atom is selected again. Example: an untraced pass fills only the value, and a later
      // traced call selects again to fill the read.
      if (!added && (read == nullptr || answer->read)) {
        if (read != nullptr) *read = *answer->read;
        return answer->value;
      }
    }
    const Document& document = DocumentFor(which);
    // An empty document still has its document node, which "/" would select.
    const Node selected = document.Root().IsNull() ? Node() : document.SelectSingleNode(atom);
    if (read != nullptr && !selected.IsNull()) *read = selected.Xml();
    if (answer != nullptr) {
      answer->value = !selected.IsNull();
      // When nothing was selected, what is stored is the caller's text as it came in, which a
      // traced atom leaves empty.
      if (read != nullptr) answer->read = *read;
    }
    return !selected.IsNull();
  } catch (const std::bad_alloc&) {
    // Out of memory while selecting: the condition cannot hold, this time.
    if (pass_answers_) pass_answers_->erase(std::wstring(atom));
    return false;
  }
}

const Document& CMsgFilter::DocumentFor(ConditionDocument which) const {
  switch (which) {
    case ConditionDocument::kSystemInfo:
      return system_info_;
    case ConditionDocument::kUserInfo:
      return user_info_;
    case ConditionDocument::kFileInfoManifest:
      return file_info_manifest_;
    // The product manifest and any other kind land here; registry atoms were routed away earlier
    // in EvaluateAtom.
    default:
      return product_manifest_;
  }
}

bool CMsgFilter::LoadDocument(Document& document, std::wstring_view xml, int log_level) {
  // The text is logged before parsing, so text that fails to load still appears in the log.
  CTAVLogger::Log(xml, log_level);
  try {
    // The step limit is set on every load, so it applies to whatever the document holds.
    document.SetXPathOperationLimit(kConditionXPathOperationLimit);
    // A failed load leaves the document empty, so it selects nothing.
    return document.LoadXml(xml).ok();
  } catch (const std::bad_alloc&) {
    // A fresh document is empty and selects nothing, as after a failed parse.
    document = Document();
    return false;
  }
}

bool CMsgFilter::SetProductManifest(std::wstring_view xml) {
  // Kept answers depend on the documents, so every change forgets them.
  if (pass_answers_) pass_answers_->clear();
  return LoadDocument(product_manifest_, xml, kConditionLogLevel);
}

bool CMsgFilter::SetSystemInfo(std::wstring_view xml) {
  if (pass_answers_) pass_answers_->clear();
  return LoadDocument(system_info_, xml, kConditionLogLevel);
}

bool CMsgFilter::SetUserInfo(std::wstring_view xml) {
  if (pass_answers_) pass_answers_->clear();
  return LoadDocument(user_info_, xml, kConditionLogLevel);
}

bool CMsgFilter::SetFileInfoManifest(std::wstring_view xml) {
  if (pass_answers_) pass_answers_->clear();
  return LoadDocument(file_info_manifest_, xml, kFileInfoManifestLogLevel);
}

void CMsgFilter::SetOnline(bool online) {
  // The online flag is part of the system information, so changing it also forgets kept answers.
  if (pass_answers_) pass_answers_->clear();
  try {
    for (Node node : system_info_.SelectNodes(kOnlineXPath)) {
      node.SetText(online ? kTrue : kFalse);
    }
  } catch (const std::bad_alloc&) {
    // Out of memory: the flag stays as it was.
  }
}

bool CMsgFilter::IsOnline() const {
  try {
    // Exact, case-sensitive comparison with the true text; out of memory reads as offline.
    return system_info_.SelectSingleNode(kOnlineXPath).Text() == kTrue;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace MRTTAV
