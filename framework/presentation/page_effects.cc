/*
 * Applies two page effects to a product context. The schedule writer derives a key from the
 * product key and the message id, opens that schedule and sets event 1 from the page's record. The
 * download starter passes the raw dlx_params text, with a fresh job-parameter object, to the
 * context's launch call. Each method returns the result of its final call.
 */
#include "framework/presentation/page_effects.h"

#include "framework/context/tav_core_base.h"
#include "framework/jobs/dlx_params.h"
#include "framework/schedules/push_choice.h"
#include "framework/schedules/schedule_data_iter.h"
#include "framework/schedules/schedule_record.h"

namespace MRTTAV {

bool MessageScheduleWriter::SetScheduleRecord(const WStringEx& message_id,
                                              const PageScheduleRecord& record) {
  const WStringEx key = PushScheduleKey(core_.GetProductKey(), message_id);
  if (key.empty()) return false;
  WTAVScheduleDataIter schedule;
  // No default: a message never looked at before takes the page's record as its
  // whole schedule.
  schedule.Open(ScheduleBlob(), key, L"");
  // The casts narrow to 16 bits, so an interval of 70000 is written as 4464.
  return schedule.SetRecord(
      1, MakeScheduleRecord(1, static_cast<uint16_t>(record.kind),
                            static_cast<int16_t>(record.interval),
                            static_cast<uint16_t>(record.limit_unit), record.limit));
}

bool CoreDownloadStarter::StartDownload(const WStringEx& dlx_params, const WStringEx& page_path) {
  CDownloadJobParams handler;
  // The length passed is the count of wide characters, not bytes.
  return core_.LaunchDownloadJob(handler, dlx_params.c_str(),
                                 static_cast<uint32_t>(dlx_params.size()), page_path,
                                 /*silent=*/false, /*no_wait=*/true);
}

}  // namespace MRTTAV
