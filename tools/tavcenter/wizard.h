// The wizard of a workflow, opened by tavcenter for the host product
// (`--workflow NAME`): its container page and the pages of its steps live in the
// "Workflow" folder of a message cache, beside the "Messages" folder, and are
// served as "workflow" (the current cache) and "preloaded-workflow".
#pragma once

#include <string>
#include <vector>

#include "tav/messaging_system.h"
#include "tools/tavcenter/center_server.h"

namespace MRTTAV::tavcenter {

// The served workflow folders of the product whose message data is `data`.
std::vector<ServedFolder> WorkflowFolders(IMessageData& data);

// Opens the wizard of workflow `name` as a window of the framework (its host
// shows it); false, with `error` saying why and what to do, when it cannot.
bool OpenWizard(IMessagingSystem& system, const std::wstring& name, std::wstring* error);

}  // namespace MRTTAV::tavcenter
