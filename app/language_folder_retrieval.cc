#include "app/language_folder_retrieval.h"

#include "app/inboxer_names.h"
#include "app/message_folder_backup.h"
#include "tav/platform/named_lock.h"

namespace MRTTAV {

CMsgStatus RetrieveIntoLanguageFolder(IMessageData& messageData, const WStringEx& folder,
                                      bool preloaded) {
  if (folder.empty()) return CMsgStatus(CMsgStatus::kGeneralFailure, kNoMessageFolderDetail);
  // Not waited for: a second Inboxer fails at once, as the framework's own lock
  // makes it do, but before it has moved anything the first one is writing into.
  platform::NamedLock lock(kConsoleFolderLockName);
  if (!lock.TryAcquire() || messageData.IsRetrievalRunning()) {
    return CMsgStatus(CMsgStatus::kGeneralFailure);
  }
  MessageFolderBackup backup(folder);
  if (!backup.RecoverInterruptedRun() || !backup.MoveAside()) {
    return CMsgStatus(CMsgStatus::kGeneralFailure, kFolderNotMovedDetail);
  }
  const CMsgStatus status = messageData.RetrieveMessages(preloaded, /*useCurrentCache=*/true,
                                                         /*switchCache=*/false,
                                                         /*resetTimestamp=*/true,
                                                         /*processAutoUpdate=*/true);
  if (status.IsSuccess()) {
    backup.DiscardPrevious();
  } else {
    backup.RestorePrevious();
  }
  return status;
}

}  // namespace MRTTAV
