// Workflows: a named sequence of steps, each one page of a wizard.
//
// CWorkflowStep: a step either names its page (a fixed URL, with parameters) or is
// message-driven: it holds the workflow message elements of its name (from
// WorkflowMessages.xml) and resolves, at the moment it is shown, to the content of
// the one the conditions let through: the highest "priority" (below -1 is never
// taken), then the latest "modified-timestamp", then the later in document order.
//
// WWorkflow: the steps in order, owned, and the current index (0 at start).
//
// The message elements belong to the document of the provider that loaded the
// workflow (message_workflow.h), which must outlive it. Not thread-safe: a
// workflow belongs to one wizard.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/conditions/msg_filter.h"
#include "framework/store/xml_helpers.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class CWorkflowStep {
 public:
  const WStringEx& GetName() const { return name_; }
  void SetName(const WStringEx& name) { name_ = name; }
  // Both trimmed of blanks, tabs and line feeds at their ends.
  void SetUrl(const WStringEx& url) { url_ = url.Trimmed(); }
  void SetParameters(const WStringEx& parameters) { parameters_ = parameters.Trimmed(); }
  const WStringEx& GetUrl() const { return url_; }
  const WStringEx& GetParameters() const { return parameters_; }
  void SetCountFlag(bool count) { count_ = count; }
  bool GetCountFlag() const { return count_; }
  void AddWorkflowMessage(XmlNode message) { messages_.push_back(message); }
  size_t MessageCount() const { return messages_.size(); }

  // The step's page `address` and `parameter` (a workflow message's id, or empty).
  // A fixed URL gives "url?parameters" (with the "?" even without parameters). A
  // message-driven step takes the message `selector` finds valid at `now` and
  // visible, chosen as above, and resolves from it with `base_folder`. False, both
  // outputs empty, when no message qualifies or its content has no local path.
  bool Resolve(WStringEx& address, WStringEx& parameter, const CMsgFilter& selector,
               const WStringEx& base_folder, int64_t now) const;
  // The first ".//contents/content" of `message`: `base_folder` joined with its
  // "localpath", then "?" and the parameters; `parameter` becomes the message's
  // "id". False when it has no local path or the path would leave the folder.
  bool ResolveFromMessage(XmlNode message, WStringEx& address, WStringEx& parameter,
                          const WStringEx& base_folder) const;

 private:
  WStringEx name_;
  WStringEx url_;
  WStringEx parameters_;
  bool count_ = false;
  std::vector<XmlNode> messages_;
};

class WWorkflow {
 public:
  const WStringEx& GetName() const { return name_; }
  void SetName(const WStringEx& name) { name_ = name; }
  int GetStepCount() const { return static_cast<int>(steps_.size()); }
  void AddStep(std::unique_ptr<CWorkflowStep> step) { steps_.push_back(std::move(step)); }
  // Null outside 0 .. count - 1.
  CWorkflowStep* GetStep(int index) const;
  // Empty outside 0 .. count - 1.
  WStringEx GetStepName(int index) const;
  int GetCurrentIndex() const { return current_index_; }
  void SetCurrentIndex(int index) { current_index_ = index; }

 private:
  WStringEx name_;
  std::vector<std::unique_ptr<CWorkflowStep>> steps_;
  int current_index_ = 0;
};

}  // namespace MRTTAV
