/*
 * Scans the pending download jobs under the product key for one trigger, sorts each by its state
 * and its message, then launches them through the host's callbacks. Jobs past install-pending, or
 * with an unreadable state, are left alone. Jobs whose message no longer applies are deleted.
 * Launches run in order: jobs under way, then new Update jobs, then jobs without a message, each
 * one recorded in result.launched. At most one synchronous retrieval is made per scan, at app
 * exit.
 */
#include "framework/jobs/pending_job_scan.h"

#include "framework/jobs/job_names.h"
#include "tav/download_jobs.h"
#include "tav/folders.h"
#include "tav/logger.h"

namespace MRTTAV {
namespace {

inline constexpr wchar_t kUpdateType[] = L"Update";

// Every launch goes through here, so result.launched matches the host's launch calls one for one.
void Launch(const PendingJobScanHost& host, const WStringEx& id, int trigger,
            PendingJobScanResult& result) {
  host.launch(id, trigger);
  result.launched.push_back(id);
}

// Several jobs under way and a host that chooses: only those that want to install
// now are offered.
void OfferJobsUnderWay(const PendingJobScanHost& host, int trigger, PendingJobScanResult& result) {
  // Each job under way is loaded from its parameter file and tested with the current trigger. A
  // job without a readable file is left out of the offer and not launched.
  WStringList keep;
  for (const WStringEx& id : result.under_way) {
    const WStringEx file = host.parameter_file(id);
    DownloadJob job;
    if (file.empty() || !FileExists(file) || !LoadDownloadJob(file, host.ui_base, job)) continue;
    job.launch_trigger = trigger;
    if (ShouldInstall(job)) keep.push_back(id);
  }
  // One job wanting to install is launched directly. Two or more go to the host as one
  // comma-separated list, e.g. ids A and B give "A,B". None launches nothing.
  if (keep.size() == 1) {
    Launch(host, keep[0], trigger, result);
  } else if (keep.size() > 1) {
    for (const WStringEx& id : keep) {
      if (!result.offered.empty()) result.offered += L",";
      result.offered += id;
    }
    host.offer_jobs(result.offered);
  }
}

}  // namespace

PendingJobScanResult ScanPendingDownloadJobs(const WStringEx& base_key, int trigger,
                                             const PendingJobScanHost& host) {
  PendingJobScanResult result;
  bool retrieved = false;
  for (const WStringEx& id : ListPendingDownloadJobs(base_key)) {
    const CDownloadJobState state(base_key, id);
    if (state.HasUnreadableState()) {
      CTAVLogger::Log(L"Leaving download job " + id + L" alone: its state is not a number", 0);
      continue;
    }
    const int job_state = state.LoadState();
    // States above install-pending are skipped entirely: not listed, not launched, not deleted.
    if (job_state > kJobStateInstallPending) continue;
    PendingJobMessage message = host.find_message(id);
    // Only at app exit, and only for the first missing message, a retrieval is tried; on success
    // the lookup is repeated. Later jobs are looked up without another retrieval.
    if (!message.found && trigger == kTriggerAppExit && !retrieved) {
      retrieved = true;
      if (host.retrieve()) message = host.find_message(id);
    }
    if (!message.found) {
      result.without_message.push_back(id);
    } else if (!message.valid_and_visible) {
      // A message that no longer applies deletes the job's state, and the job is not launched.
      state.Delete();
      result.deleted.push_back(id);
    } else if (job_state != kJobStateNotStarted) {
      result.under_way.push_back(id);
    } else if (trigger == kTriggerAppLaunch && message.type == kUpdateType && !state.IsCanceled()) {
      result.new_jobs.push_back(id);
    }
  }
  // A single job under way is launched even if offer_jobs is set. Several are filtered through the
  // offer only when a callback is registered; otherwise all are launched.
  if (result.under_way.size() == 1) {
    Launch(host, result.under_way[0], trigger, result);
  } else if (result.under_way.size() > 1 && host.offer_jobs) {
    OfferJobsUnderWay(host, trigger, result);
  } else {
    for (const WStringEx& id : result.under_way) Launch(host, id, trigger, result);
  }
  for (const WStringEx& id : result.new_jobs) Launch(host, id, trigger, result);
  for (const WStringEx& id : result.without_message) Launch(host, id, trigger, result);
  return result;
}

}  // namespace MRTTAV
