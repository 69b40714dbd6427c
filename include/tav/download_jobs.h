// Download jobs as the framework and the download manager share them: the job
// record read from a job's parameter file ("dlx_params.xml"), the job's state in
// the registry (HKEY_CURRENT_USER, below the product key: "DLX\PendingJobs\<job>"
// with "state" and "SubJobs", "DLX\Schedules\<job>" with "Date", and
// "DLX\Canceled"), the install decision and the download log ("DLXLog.txt" in
// the temporary folder).
//
// Registry failures read as missing values. Nothing here throws; the functions
// hold no state and may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tav/wstring_ex.h"

namespace MRTTAV {

inline constexpr int kTriggerAppLaunch = 0;
inline constexpr int kTriggerAppExit = 1;
inline constexpr int kTriggerExplicit = 2;
inline constexpr int kTriggerLogon = 3;
inline constexpr int kTriggerOther = 4;

// Job states ("state" of a pending job).
inline constexpr int kJobStateMissing = -1;
inline constexpr int kJobStateNotStarted = 0;
inline constexpr int kJobStateDownloading = 1;
inline constexpr int kJobStateInstallPending = 2;
inline constexpr int kJobStateInstalled = 3;

// Trigger codes: the "-launch" value of the download manager and the codes of
// the download log: 0 application launch, 1 application exit, 2 explicit user
// request, 3 logon, 4 anything else.
// The code of a trigger text: "app_launch" 0, "app_exit" 1, "logon" 3, compared
// exactly (case-sensitive); any other text 4.
int TriggerCode(const WStringEx& text);

// One file of a job.
struct DownloadJobFile {
  WStringEx url;       // as written, possibly relative to the job's download_url
  int64_t size = 0;    // announced size in bytes
  WStringEx save_as;   // empty: the URL's last path segment
  WStringEx sha256;    // hexadecimal, empty when not given
  WStringEx transfer_id;  // the "SubJobs" identifier of its transfer; empty when none
};

struct RunCommand {
  WStringEx name;
  WStringEx param;
};

// The job record, built from a parameter file.
struct DownloadJob {
  WStringEx id;
  WStringEx base_key;  // the product key the job state lives under
  int state = -1;      // -1 missing, 0 not started, 1 downloading, 2 install pending, 3 installed
  WStringEx title;
  WStringEx download_url;
  WStringEx download_dir;
  std::vector<DownloadJobFile> files;
  bool downloads_silent = false;
  WStringEx downloads_resumption_trigger;
  // The dialog pages, in the order of the description's attributes, each joined
  // to the UI base folder when not empty.
  std::vector<WStringEx> dialog_pages;
  // The install part.
  bool has_install = false;  // false: a download-only job
  WStringEx initial_trigger = L"app_exit";
  WStringEx resumption_trigger = L"logon";
  bool install_silent = false;
  WStringEx run_option;
  WStringEx install_ui_path;
  std::vector<RunCommand> commands;
  int launch_trigger = 4;  // the trigger code of this run
};

// Reads the job record from the parameter file `path`; the dialog and install
// pages are joined to `ui_base` (when both are not empty). Then reads the job's
// state and "SubJobs" identifiers. False, with `why` saying what is wrong, when
// the file cannot be read or parsed, the job's stored state is not a number, or
// a required item is missing ("base_regkey",
// "id", "title", "download_url", "download_dir" on the root, the "downloads"
// element, and "url" and a non-empty decimal "size" on every "download").
bool LoadDownloadJob(const WStringEx& path, const WStringEx& ui_base, DownloadJob& job,
                     WStringEx* why = nullptr);
// The same from the parameter file's bytes (UTF-8 XML), read by the caller;
// `path` names the file in `why`.
bool LoadDownloadJobXml(const std::string& utf8, const WStringEx& path, const WStringEx& ui_base,
                        DownloadJob& job, WStringEx* why = nullptr);

// The state of one job under the product key `base_key`.
class CDownloadJobState {
 public:
  CDownloadJobState(WStringEx base_key, WStringEx job_id);

  // "state"; -1 when missing or not a number.
  int LoadState() const;
  // True when a "state" is stored that is not a number: such a job is left alone.
  bool HasUnreadableState() const;
  // Writes "state" and the transfer identifiers as "SubJobs" "0", "1", ...
  // (replacing what was there). True when everything was written.
  bool SaveState(int state, const WStringList& transfer_ids) const;
  bool SaveState(int state) const;
  WStringList LoadTransferIds() const;
  // The SHA-256 (lower-case hexadecimal) of the file `name` of the job's folder as
  // the download manager fetched it over verified TLS, kept below the job's
  // pending key ("Fetched"), where only the user writes; empty when none.
  // Setting an empty hash removes it.
  WStringEx FetchedHash(const WStringEx& name) const;
  bool SetFetchedHash(const WStringEx& name, const WStringEx& sha256) const;
  // Whether the job's description came from a signed answer, so that its "sha256"
  // attributes are the product team's own: "SignedHashes" (REG_DWORD 1) below the
  // job's pending key, which the framework writes as it starts the job and only
  // the user can change. Clearing removes it.
  bool HasSignedHashes() const;
  bool SetSignedHashes(bool signed_hashes) const;
  // Removes the job's pending key with everything below it.
  bool Delete() const;
  bool SetCanceled(bool canceled) const;
  // True when "DLX\Canceled" holds a non-zero number named after the job.
  bool IsCanceled() const;
  // Removes the schedule; unless `days` is -1 writes "Date" as `now` (seconds
  // since 1970) plus that many days, in local time.
  bool SetSchedule(int days, int64_t now) const;
  // True when no "Date" is stored, or when it reads as a time before `now`. A text
  // that does not read as a date is not due (the job waits until the schedule is
  // set again).
  bool IsScheduleDue(int64_t now) const;
  // Whole days from `now` until the "Date" (0 when passed); -1 without a date.
  int DaysLeft(int64_t now) const;

  const WStringEx& job_id() const { return job_id_; }
  WStringEx PendingKey() const;

 private:
  WStringEx base_key_;
  WStringEx job_id_;
};

// The job's "state" under `base_key`, -1 when missing.
int GetDownloadJobStatus(const WStringEx& base_key, const WStringEx& job_id);
// The ids of the pending jobs under `base_key`, in the registry's order.
WStringList ListPendingDownloadJobs(const WStringEx& base_key);

// The install decision as a function of its inputs: `launch` is the trigger code
// of this run, `state` the job's state, `schedule_due` whether its delay is over.
// `log` receives the download log line that explains it.
struct InstallInputs {
  int launch = 4;
  int state = -1;
  bool schedule_due = true;
  bool downloads_silent = false;
  WStringEx initial_trigger = L"app_exit";
  WStringEx resumption_trigger = L"logon";
  WStringEx job_id;
};
bool DecideInstall(const InstallInputs& inputs, WStringEx* log);
// The inputs of the job's install decision at `now`, for its run's trigger.
InstallInputs InstallInputsOf(const DownloadJob& job, const CDownloadJobState& state,
                              int64_t now);

// Whether the job should install now (DecideInstall for its record, its state
// and its schedule at the current time). Removes a passed schedule and writes
// the reason to the download log.
bool ShouldInstall(const DownloadJob& job);

// Disk space of a job: the sum of its download sizes in megabytes (bytes /
// 1048576) formatted with `format` (one %d), and whether the free space
// available to the user on the download folder's file system holds the
// required bytes (false when it cannot be asked).
int64_t RequiredBytes(const DownloadJob& job);
WStringEx FormatRequiredSpace(int64_t required_bytes, const WStringEx& format);
bool HasEnoughSpace(const WStringEx& download_folder, int64_t required_bytes);

// Appends `text` to the download log, followed by a line feed when asked. Never
// fails the caller.
void WriteDownloadLog(const WStringEx& text, bool line_feed = true);
// The download log's path (in the temporary folder); empty when there is none.
WStringEx DownloadLogPath();

}  // namespace MRTTAV
