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
// Hosts (the wizard) hold both through their interfaces, IWorkflow and
// IWorkflowStep, whose operations keep the order below; they are created by
// CreateWorkflow and CreateWorkflowStep and ended by Release.
//
// The message elements belong to the document of the provider that loaded the
// workflow (message_workflow.h), which must outlive it. Not thread-safe: a
// workflow belongs to one wizard.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/conditions/msg_filter.h"
#include "framework/cache/xml_helpers.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class IWorkflowStep {
 public:
  virtual void Release() = 0;
  virtual const WStringEx& GetName() const = 0;
  virtual void SetName(const WStringEx& name) = 0;
  virtual void SetUrl(const WStringEx& url) = 0;
  virtual void SetParameters(const WStringEx& parameters) = 0;
  virtual void SetCountFlag(bool count) = 0;
  virtual void AddWorkflowMessage(XmlNode message) = 0;
  // The step's page `address` and `parameter` (a workflow message's id, or empty).
  // A fixed URL gives "url?parameters" (with the "?" even without parameters). A
  // message-driven step takes the message `selector` finds valid at `now` and
  // visible, chosen as above, and resolves from it with `base_folder`. False, both
  // outputs empty, when no message qualifies or its content has no local path.
  virtual bool Resolve(WStringEx& address, WStringEx& parameter, const CMsgFilter& selector,
                       const WStringEx& base_folder, int64_t now) const = 0;
  virtual bool GetCountFlag() const = 0;

 protected:
  // Ended by Release.
  virtual ~IWorkflowStep() = default;

 public:
  // The first ".//contents/content" of `message`: `base_folder` joined with its
  // "localpath", then "?" and the parameters; `parameter` becomes the message's
  // "id". False when it has no local path or the path would leave the folder.
  virtual bool ResolveFromMessage(XmlNode message, WStringEx& address, WStringEx& parameter,
                                  const WStringEx& base_folder) const = 0;
};

class IWorkflow {
 public:
  virtual void Release() = 0;
  virtual const WStringEx& GetName() const = 0;
  virtual void SetName(const WStringEx& name) = 0;
  virtual int GetStepCount() const = 0;
  // Takes ownership of `step` (ended with Release); a null step is ignored.
  virtual void AddStep(IWorkflowStep* step) = 0;
  // Null outside 0 .. count - 1.
  virtual IWorkflowStep* GetStep(int index) const = 0;
  // Empty outside 0 .. count - 1.
  virtual WStringEx GetStepName(int index) const = 0;
  virtual int GetCurrentIndex() const = 0;
  virtual void SetCurrentIndex(int index) = 0;

 protected:
  // Ended by Release; releases every step.
  virtual ~IWorkflow() = default;
};

// Ends a workflow or a step held by a host.
struct WorkflowRelease {
  void operator()(IWorkflow* workflow) const {
    if (workflow != nullptr) workflow->Release();
  }
  void operator()(IWorkflowStep* step) const {
    if (step != nullptr) step->Release();
  }
};
using WorkflowPtr = std::unique_ptr<IWorkflow, WorkflowRelease>;
using WorkflowStepPtr = std::unique_ptr<IWorkflowStep, WorkflowRelease>;

// An empty workflow, or an empty step; null when memory is short.
IWorkflow* CreateWorkflow();
IWorkflowStep* CreateWorkflowStep();

class CWorkflowStep : public IWorkflowStep {
 public:
  CWorkflowStep() = default;
  ~CWorkflowStep() override = default;
  CWorkflowStep(const CWorkflowStep&) = delete;
  CWorkflowStep& operator=(const CWorkflowStep&) = delete;

  void Release() override { delete this; }
  const WStringEx& GetName() const override { return name_; }
  void SetName(const WStringEx& name) override { name_ = name; }
  // Both trimmed of blanks, tabs and line feeds at their ends.
  void SetUrl(const WStringEx& url) override { url_ = url.Trimmed(); }
  void SetParameters(const WStringEx& parameters) override { parameters_ = parameters.Trimmed(); }
  void SetCountFlag(bool count) override { count_ = count; }
  void AddWorkflowMessage(XmlNode message) override { messages_.push_back(message); }
  bool Resolve(WStringEx& address, WStringEx& parameter, const CMsgFilter& selector,
               const WStringEx& base_folder, int64_t now) const override;
  bool GetCountFlag() const override { return count_; }
  bool ResolveFromMessage(XmlNode message, WStringEx& address, WStringEx& parameter,
                          const WStringEx& base_folder) const override;

  const WStringEx& GetUrl() const { return url_; }
  const WStringEx& GetParameters() const { return parameters_; }
  size_t MessageCount() const { return messages_.size(); }

 private:
  WStringEx name_;
  WStringEx url_;
  WStringEx parameters_;
  bool count_ = false;
  std::vector<XmlNode> messages_;
};

class WWorkflow : public IWorkflow {
 public:
  WWorkflow() = default;
  ~WWorkflow() override = default;
  WWorkflow(const WWorkflow&) = delete;
  WWorkflow& operator=(const WWorkflow&) = delete;

  void Release() override { delete this; }
  const WStringEx& GetName() const override { return name_; }
  void SetName(const WStringEx& name) override { name_ = name; }
  int GetStepCount() const override { return static_cast<int>(steps_.size()); }
  void AddStep(IWorkflowStep* step) override {
    if (step != nullptr) steps_.emplace_back(step);
  }
  IWorkflowStep* GetStep(int index) const override;
  WStringEx GetStepName(int index) const override;
  int GetCurrentIndex() const override { return current_index_; }
  void SetCurrentIndex(int index) override { current_index_ = index; }

 private:
  WStringEx name_;
  std::vector<WorkflowStepPtr> steps_;
  int current_index_ = 0;
};

}  // namespace MRTTAV
