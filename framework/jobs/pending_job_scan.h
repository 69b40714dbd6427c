// The scan of pending download jobs at a trigger (launch, exit, logon): which
// jobs are under way, which are new "Update" jobs, which lost their message, and
// which to delete because their message no longer applies; then the launches.
//
// The scan reads and writes the job state under the product key and asks its
// host (the messaging system) about messages; it holds nothing between runs.
#pragma once

#include <functional>

#include "tav/wstring_ex.h"

namespace MRTTAV {

// What the scan knows of the message that offered a job.
struct PendingJobMessage {
  bool found = false;
  bool valid_and_visible = false;  // passes both of its conditions now
  WStringEx type;
};

struct PendingJobScanHost {
  // The message of that id in the current messages document.
  std::function<PendingJobMessage(const WStringEx& id)> find_message;
  // One synchronous retrieval and a reload of the messages document; false when
  // the message data allows none. Called at most once per scan, at exit only.
  std::function<bool()> retrieve;
  // Starts the pending job with the trigger (LaunchPendingDownloadJob).
  std::function<void(const WStringEx& id, int trigger)> launch;
  // The job's parameter file (the default job folder's).
  std::function<WStringEx(const WStringEx& id)> parameter_file;
  // The UI base folder the dialog pages are joined to; may be empty.
  WStringEx ui_base;
  // The host's callback for several jobs under way that want to install:
  // their ids, comma-separated. Empty: no callback registered.
  std::function<void(const WStringEx& jobs)> offer_jobs;
};

// What one scan found, for the caller and the inspector.
struct PendingJobScanResult {
  WStringList under_way;
  WStringList new_jobs;
  WStringList without_message;
  WStringList deleted;
  WStringList launched;
  WStringEx offered;  // the list handed to the host, empty when none
};

// Runs the scan for `trigger` over the jobs under `base_key`.
PendingJobScanResult ScanPendingDownloadJobs(const WStringEx& base_key, int trigger,
                                             const PendingJobScanHost& host);

}  // namespace MRTTAV
