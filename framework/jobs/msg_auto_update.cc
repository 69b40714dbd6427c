/*
 * Decides whether an update's download job applies and starts it. Accept checks the message's id,
 * the job's registry state (not cancelled, schedule due) and that the detail page yields a
 * dlx_params block. Start reads that page again, gives the job a fresh handler, records whether
 * its hashes are signed, and hands the description to the product context without waiting.
 * ReadDescription, used by both, resets the description, its length and the page path on each
 * call, so the getters show the last read. Start takes the job id for the signed mark from the
 * last Accept.
 */
#include "framework/jobs/msg_auto_update.h"

#include <string>

#include "framework/jobs/job_names.h"
#include "framework/cache/local_path.h"
#include "tav/download_jobs.h"
#include "tav/logger.h"
#include "tav/platform/clock.h"
#include "tav/platform/files.h"

namespace MRTTAV {

WStringEx ExtractDescription(std::string_view page) {
  const size_t open = page.find(kDlxParamsOpen);
  if (open == std::string_view::npos) return WStringEx();
  const size_t close = page.find(kDlxParamsClose, open);
  if (close == std::string_view::npos) return WStringEx();
  // The closing tag is searched only after the opening one. sizeof counts the terminating NUL,
  // hence the minus 1: with open at 10 and close at 50, the length is 50 + 13 - 10 = 53 bytes,
  // closing tag included.
  return WStringEx::FromUtf8(page.substr(open, close + sizeof(kDlxParamsClose) - 1 - open));
}

CMsgAutoUpdate::CMsgAutoUpdate() = default;
CMsgAutoUpdate::~CMsgAutoUpdate() = default;

void CMsgAutoUpdate::SetUp(const WStringEx& registry_key, const WStringEx& messages_folder,
                           IDownloadJobLauncher* product_context, WTAVCoreMap* context_map) {
  registry_key_ = registry_key;
  messages_folder_ = messages_folder;
  product_context_ = product_context;
  context_map_ = context_map;
}

bool CMsgAutoUpdate::ReadDescription(const WStringEx& detail_local_path) {
  // Cleared first, so a failed read leaves an empty description rather than the previous page's.
  description_.clear();
  description_length_ = 0;
  // A page the server names outside the cache is never read.
  if (!JoinLocalPath(messages_folder_, detail_local_path, detail_path_)) return false;
  std::string page;
  if (!platform::ReadWholeFile(detail_path_, &page).ok()) return false;
  description_ = ExtractDescription(page);
  // The length is in wide characters after the UTF-8 conversion, as LaunchDownloadJob receives it.
  description_length_ = static_cast<uint32_t>(description_.size());
  return !description_.empty();
}

bool CMsgAutoUpdate::Accept(XmlNode message, const WStringEx& detail_local_path, bool /*silent*/) {
  // A null message counts as one without id. The id is stored even when empty, so Start never
  // marks the job of an earlier accepted update.
  const WStringEx job_id = message ? WStringEx(message.GetAttribute(kJobIdAttr)) : WStringEx();
  accepted_job_id_ = job_id;
  if (job_id.empty()) return false;
  // Cancelled jobs, and jobs whose schedule is not due at the current time, are refused before any
  // file is read.
  const CDownloadJobState state(registry_key_, job_id);
  if (state.IsCanceled()) return false;
  if (!state.IsScheduleDue(platform::NowSeconds())) return false;
  if (!ReadDescription(detail_local_path)) {
    CTAVLogger::Log(L"No download job for update " + job_id + L": its detail page " +
                        detail_local_path + L" holds no dlx_params block",
                    0);
    return false;
  }
  // The page is usable, but without a launcher nothing could start, so the update does not apply.
  return product_context_ != nullptr;
}

void CMsgAutoUpdate::Start(const WStringEx& detail_local_path, bool silent) {
  // The page is read again here; if that fails, or no launcher is set, nothing is launched.
  if (!ReadDescription(detail_local_path) || product_context_ == nullptr) return;
  // Replaces any earlier handler, so each start prepares a new job.
  job_handler_.emplace();
  // Recorded before the download manager can start and read it.
  if (!accepted_job_id_.empty()) {
    const CDownloadJobState state(registry_key_, accepted_job_id_);
    // Writes the mark when the answer is signed, or clears a mark left by an earlier run. A job
    // never marked stays unwritten.
    if (signed_answer_ || state.HasSignedHashes()) state.SetSignedHashes(signed_answer_);
  }
  // no_wait is true, so this returns without waiting for the download manager; the launch result
  // is not used.
  product_context_->LaunchDownloadJob(*job_handler_, description_.c_str(), description_length_,
                                      detail_path_, silent, true);
}

}  // namespace MRTTAV
