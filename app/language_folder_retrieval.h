// One retrieval into a product's language folder, as the console runs it: the
// folder the run replaces is kept until the retrieval has succeeded
// (message_folder_backup.h), and only one Inboxer works on the folders at a time.
#pragma once

#include "tav/message_data.h"
#include "tav/msg_status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// The detail of the failure when the product's identifiers name no message folder.
inline constexpr wchar_t kNoMessageFolderDetail[] =
    L"license, source or language cannot name a message folder";
// The detail when the folder the run replaces cannot be set aside.
inline constexpr wchar_t kFolderNotMovedDetail[] = L"the message folder cannot be set aside";

// The log entry Inboxer writes when another retrieval holds the lock, so that the
// failure diagnosis (and anyone reading the log) sees why nothing happened.
inline constexpr wchar_t kRetrievalRunningLog[] =
    L"Inboxer did not retrieve: another retrieval is running (another Inboxer, or a product "
    L"retrieving in the background, holds the retrieval lock); run it again once that one "
    L"has finished";

// Retrieves `preloaded` or all messages into `folder` (the language folder that
// holds the caches the retrieval writes), whose earlier content comes back after
// any failure. In this order:
//   - empty `folder`: code 1 with kNoMessageFolderDetail; nothing is touched;
//   - another Inboxer holds the console's folder lock, or a retrieval runs
//     anywhere: code 1, empty detail, nothing touched (the engine itself would
//     answer so), and kRetrievalRunningLog in the log;
//   - the leftovers of an interrupted run are cleared up and the folder is set
//     aside; when either fails: code 1 with kFolderNotMovedDetail, no retrieval;
//   - RetrieveMessages(preloaded, true, false, true, true): on code 0 the old
//     folder is deleted, on any other code the folder is put back as it was.
// Returns the retrieval's status.
CMsgStatus RetrieveIntoLanguageFolder(IMessageData& message_data, const WStringEx& folder,
                                      bool preloaded);

// Clears up what an interrupted run left beside `folder` (the set-aside folder comes
// back in place of a partial one), online or not, so that a run that retrieves
// nothing still leaves the last good messages in use. Nothing happens when `folder`
// is empty or another Inboxer holds the console's folder lock (the folders are
// its own then). False when leftovers could not be cleared.
bool RecoverLanguageFolder(const WStringEx& folder);

}  // namespace MRTTAV
