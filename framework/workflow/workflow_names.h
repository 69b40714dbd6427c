// The names the workflows read: the definition file and its selections, and the
// selections of the workflow message document (its file name is in names/).
#pragma once

namespace MRTTAV {

inline constexpr wchar_t kWorkflowDefFileName[] = L"workflowdef.xml";

// "%s" the workflow's name, then the step set's type ("online" or "offline").
inline constexpr wchar_t kTypedStepsXPath[] =
    L"//workflowdefs/workflowdef[@name='%s']/workflowsteps[@type='%s']/workflowstep";
inline constexpr wchar_t kUntypedStepsXPath[] =
    L"//workflowdefs/workflowdef[@name='%s']/workflowsteps[not(@type)]/workflowstep";
inline constexpr wchar_t kOnlineStepSet[] = L"online";
inline constexpr wchar_t kOfflineStepSet[] = L"offline";

inline constexpr wchar_t kStepNameAttribute[] = L"name";
inline constexpr wchar_t kStepUrlAttribute[] = L"url";
inline constexpr wchar_t kStepCountAttribute[] = L"count";
inline constexpr wchar_t kStepParamsElement[] = L"params";
inline constexpr wchar_t kStepCountTrue[] = L"true";

// The workflow messages of a step, "%s" the step's name.
inline constexpr wchar_t kStepMessagesXPath[] =
    L"//wm:workflowmessages/wm:workflowmessage[@wm:name='%s']";

// A resolved page: "%s?%s" from the page and the parameters.
inline constexpr wchar_t kStepAddressFormat[] = L"%s?%s";

}  // namespace MRTTAV
