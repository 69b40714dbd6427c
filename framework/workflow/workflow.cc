/*
 * Implements workflow steps and the workflow container behind the host interfaces. Resolve either
 * formats a fixed URL or filters the step's messages through the CMsgFilter. It then ranks the
 * survivors with ChooseMessage and hands the winner to ResolveFromMessage, which turns its
 * content's local path into an address below the base folder.
 */
#include "framework/workflow/workflow.h"

#include <climits>
#include <new>

#include "framework/names/response_xpaths.h"
#include "framework/base/decimal_text.h"
#include "framework/cache/local_path.h"
#include "framework/workflow/workflow_names.h"

namespace MRTTAV {
namespace {

int ReadPriority(XmlNode message) {
  const int64_t value = ReadDecimalInt64(message.GetAttribute(kPriorityAttribute));
  // Clamping keeps an out-of-range priority ordered, e.g. 5000000000 reads as INT_MAX rather than
  // a wrapped value.
  return static_cast<int>(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, value)));
}

uint64_t ReadTimestamp(XmlNode message) {
  return static_cast<uint64_t>(ReadDecimalInt64(message.GetAttribute(kModifiedTimestampAttribute)));
}

// The message a step shows among those that passed the conditions: the highest
// priority (searched from -1, so one below -1 never wins), then the greatest
// timestamp, the later one on a tie.
XmlNode ChooseMessage(const std::vector<XmlNode>& candidates) {
  // Example: priorities 2, 2 and 1 with timestamps 5, 5 and 9 give 2 as best; the second message
  // wins the tie on timestamp 5, and the third is never weighed.
  int best_priority = -1;
  for (XmlNode message : candidates) best_priority = std::max(best_priority, ReadPriority(message));
  XmlNode chosen;
  uint64_t best_timestamp = 0;
  for (XmlNode message : candidates) {
    if (ReadPriority(message) != best_priority) continue;
    const uint64_t timestamp = ReadTimestamp(message);
    // !chosen lets the first match in even with timestamp 0; >= hands ties to later messages.
    if (!chosen || timestamp >= best_timestamp) {
      chosen = message;
      best_timestamp = timestamp;
    }
  }
  return chosen;
}

}  // namespace

bool CWorkflowStep::Resolve(WStringEx& address, WStringEx& parameter, const CMsgFilter& selector,
                            const WStringEx& base_folder, int64_t now) const {
  address.clear();
  parameter.clear();
  // A fixed URL ignores the messages, the selector and `now`, and leaves `parameter` empty.
  if (!url_.empty()) {
    address = WStringEx::Format(kStepAddressFormat, url_, parameters_);
    return true;
  }
  std::vector<XmlNode> candidates;
  for (XmlNode message : messages_) {
    if (selector.IsValid(message, now) && selector.IsVisible(message)) candidates.push_back(message);
  }
  if (candidates.empty()) return false;
  const XmlNode chosen = candidates.size() == 1 ? candidates.front() : ChooseMessage(candidates);
  return chosen && ResolveFromMessage(chosen, address, parameter, base_folder);
}

bool CWorkflowStep::ResolveFromMessage(XmlNode message, WStringEx& address, WStringEx& parameter,
                                       const WStringEx& base_folder) const {
  address.clear();
  parameter.clear();
  const XmlNode content = message.SelectSingleNode(kContentsXPath);
  if (!content) return false;
  const WStringEx local_path = content.GetAttribute(kLocalPathAttribute);
  if (local_path.empty()) return false;
  WStringEx path;
  // The local path is trimmed before joining, and the joined path again before formatting.
  if (!JoinLocalPath(base_folder, local_path.Trimmed(), path)) return false;
  address = WStringEx::Format(kStepAddressFormat, path.Trimmed(), parameters_);
  parameter = message.GetAttribute(kIdAttribute);
  return true;
}

IWorkflow* CreateWorkflow() { return new (std::nothrow) WWorkflow(); }
IWorkflowStep* CreateWorkflowStep() { return new (std::nothrow) CWorkflowStep(); }

IWorkflowStep* WWorkflow::GetStep(int index) const {
  if (index < 0 || index >= GetStepCount()) return nullptr;
  // The step stays owned by the workflow; the pointer is valid until the workflow is released.
  return steps_[index].get();
}

WStringEx WWorkflow::GetStepName(int index) const {
  const IWorkflowStep* step = GetStep(index);
  return step ? step->GetName() : WStringEx();
}

}  // namespace MRTTAV
