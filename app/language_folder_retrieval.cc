#include "app/language_folder_retrieval.h"

#include "app/inboxer_names.h"
#include "app/message_folder_backup.h"
#include "tav/logger.h"
#include "tav/platform/named_lock.h"

namespace MRTTAV {

CMsgStatus RetrieveIntoLanguageFolder(IMessageData& message_data, const WStringEx& folder,
                                      bool preloaded) {
  if (folder.empty()) return CMsgStatus(CMsgStatus::kGeneralFailure, kNoMessageFolderDetail);
  // Not waited for: a second Inboxer fails at once, as the framework's own lock
  // makes it do, but before it has moved anything the first one is writing into.
  platform::NamedLock lock(kConsoleFolderLockName);
  if (!lock.TryAcquire() || message_data.IsRetrievalRunning()) {
    CTAVLogger::Log(kRetrievalRunningLog, 0);
    return CMsgStatus(CMsgStatus::kGeneralFailure);
  }
  MessageFolderBackup backup(folder);
  if (!backup.RecoverInterruptedRun() || !backup.MoveAside()) {
    return CMsgStatus(CMsgStatus::kGeneralFailure, kFolderNotMovedDetail);
  }
  const CMsgStatus status = message_data.RetrieveMessages(preloaded, /*use_current_cache=*/true,
                                                          /*switch_cache=*/false,
                                                          /*reset_timestamp=*/true,
                                                          /*process_auto_update=*/true);
  if (status.IsSuccess()) {
    backup.DiscardPrevious();
  } else {
    backup.RestorePrevious();
  }
  return status;
}

bool RecoverLanguageFolder(const WStringEx& folder) {
  if (folder.empty()) return true;
  platform::NamedLock lock(kConsoleFolderLockName);
  if (!lock.TryAcquire()) return true;
  return MessageFolderBackup(folder).RecoverInterruptedRun();
}

}  // namespace MRTTAV
