// The two page effects whose code lives below the pages: "SetSchedule" writes the
// display schedule of the message a page shows, "DLX" starts a download job as an
// explicit user request. Both act on the product context they are given; neither
// owns it.
#pragma once

#include "framework/presentation/page_services.h"

namespace MRTTAV {

class WTAVCoreBase;

// The page's schedule event is the id of the message it shows: its display schedule
// under "<product key>\msg\<id>", event 1, the one the push choice asks. An id that
// cannot name a key of its own writes nothing.
class MessageScheduleWriter : public PageScheduleWriter {
 public:
  explicit MessageScheduleWriter(WTAVCoreBase& core) : core_(core) {}
  bool SetScheduleRecord(const WStringEx& message_id, const PageScheduleRecord& record) override;

 private:
  WTAVCoreBase& core_;
};

// Prepares the job of the block with the product key and downloads folder and starts
// the download manager without waiting, as the product's own update path does.
class CoreDownloadStarter : public PageDownloadStarter {
 public:
  explicit CoreDownloadStarter(WTAVCoreBase& core) : core_(core) {}
  bool StartDownload(const WStringEx& dlx_params, const WStringEx& page_path) override;

 private:
  WTAVCoreBase& core_;
};

}  // namespace MRTTAV
