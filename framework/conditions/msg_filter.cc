#include "framework/conditions/msg_filter.h"

#include <string>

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

CMsgFilter::CMsgFilter()
    : atom_evaluator_([this](std::wstring_view atom) { return EvaluateAtom(atom); }) {}

CMsgFilter::~CMsgFilter() = default;

bool CMsgFilter::IsValid(Node message, std::optional<int64_t> now) const {
  if (message.IsNull()) return false;
  if (!EvaluateCondition(message.GetAttribute(kValidityAttribute))) return false;
  const int64_t at = now ? *now : platform::NowSeconds();
  return HasConditionNotExpired(message.GetAttribute(kValidToAttribute), at);
}

bool CMsgFilter::IsVisible(Node message) const {
  return IsVisibleAt(message, platform::NowSeconds());
}

bool CMsgFilter::IsVisibleAt(Node message, int64_t now) const {
  if (message.IsNull()) return false;
  if (!EvaluateCondition(message.GetAttribute(kVisibilityAttribute))) return false;
  return HasConditionStarted(message.GetAttribute(kValidFromAttribute), now) &&
         HasConditionNotExpired(message.GetAttribute(kValidToAttribute), now);
}

bool CMsgFilter::EvaluateCondition(std::wstring_view expression) const {
  return EvaluateConditionExpression(expression, atom_evaluator_);
}

bool CMsgFilter::EvaluateAtom(std::wstring_view atom) const {
  const ConditionDocument which = ChooseConditionDocument(atom);
  if (which == ConditionDocument::kRegistry) return EvaluateRegistryAtom(atom);
  try {
    const Document& document = DocumentFor(which);
    // An empty document still has its document node, which "/" would select.
    if (document.Root().IsNull()) return false;
    return !document.SelectSingleNode(atom).IsNull();
  } catch (...) {
    // Out of memory while selecting: the condition cannot hold.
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
    default:
      return product_manifest_;
  }
}

bool CMsgFilter::LoadDocument(Document& document, std::wstring_view xml, int log_level) {
  CTAVLogger::Log(xml, log_level);
  try {
    document.SetXPathOperationLimit(kConditionXPathOperationLimit);
    // A failed load leaves the document empty, so it selects nothing.
    return document.LoadXml(xml);
  } catch (...) {
    document = Document();
    return false;
  }
}

bool CMsgFilter::SetProductManifest(std::wstring_view xml) {
  return LoadDocument(product_manifest_, xml, kConditionLogLevel);
}

bool CMsgFilter::SetSystemInfo(std::wstring_view xml) {
  return LoadDocument(system_info_, xml, kConditionLogLevel);
}

bool CMsgFilter::SetUserInfo(std::wstring_view xml) {
  return LoadDocument(user_info_, xml, kConditionLogLevel);
}

bool CMsgFilter::SetFileInfoManifest(std::wstring_view xml) {
  return LoadDocument(file_info_manifest_, xml, kFileInfoManifestLogLevel);
}

void CMsgFilter::SetOnline(bool online) {
  try {
    for (Node node : system_info_.SelectNodes(kOnlineXPath)) {
      node.SetText(online ? kTrue : kFalse);
    }
  } catch (...) {
    // Out of memory: the flag stays as it was.
  }
}

bool CMsgFilter::IsOnline() const {
  try {
    return system_info_.SelectSingleNode(kOnlineXPath).Text() == kTrue;
  } catch (...) {
    return false;
  }
}

}  // namespace MRTTAV
