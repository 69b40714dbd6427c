/*
 * Reads a saved download parameter file into a DownloadJob and keeps each job's progress in the
 * current user's registry. It also decides whether a job should install now, checks disk space and
 * appends to a download log shared with the download manager. Loading reads the root attributes,
 * the downloads and their files, the optional install part and, last, the registry state under the
 * job's pending key. The transfer ids found there are matched to the files by position.
 * Cancellation and schedule live outside the pending key, so Delete leaves them.
 */
#include "tav/download_jobs.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "framework/jobs/job_names.h"
#include "framework/names/file_names.h"
#include "tav/platform/clock.h"
#include "tav/platform/files.h"
#include "tav/platform/locations.h"
#include "tav/platform/xml_document.h"
#include "tav/registry.h"

namespace MRTTAV {
namespace {

using platform::xml::Document;
using platform::xml::Node;

constexpr int64_t kSecondsPerDay = 24 * 60 * 60;
// FormatRequiredSpace divides by this and truncates: 5,000,000 bytes show as 4 megabytes.
constexpr int64_t kBytesPerMegabyte = 1048576;

// A missing page stays empty instead of becoming the base folder itself. Example: base "ui" and
// page "dl.htm" give "ui/dl.htm".
WStringEx JoinUiBase(const WStringEx& ui_base, const WStringEx& page) {
  if (page.empty() || ui_base.empty()) return page;
  WStringEx joined = ui_base;
  if (joined.back() != L'/') joined += L'/';
  joined += page;
  return joined;
}

// A decimal size: digits only, fitting 64 bits.
bool ParseSize(const WStringEx& text, int64_t* size) {
  // Eighteen digits keep the value below 10^18, well inside int64_t, so the loop cannot overflow.
  // A sign, a space or empty text is refused, and *size is written only on success. "007" reads as
  // 7.
  if (text.empty() || text.size() > 18) return false;
  int64_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + (c - L'0');
  }
  *size = value;
  return true;
}

bool Fail(WStringEx* why, const WStringEx& text) {
  if (why) *why = text;
  return false;
}

// All five attributes must be present, but only the id must be non-empty.
bool ReadRoot(Node root, DownloadJob& job, WStringEx* why) {
  const wchar_t* required[] = {kBaseRegkeyAttr, kJobIdAttr, kTitleAttr, kDownloadUrlAttr,
                               kDownloadDirAttr};
  for (const wchar_t* name : required) {
    if (!root.HasAttribute(name)) {
      return Fail(why, WStringEx(L"the attribute \"") + name + L"\" of dlx_params is missing");
    }
  }
  job.base_key = root.GetAttribute(kBaseRegkeyAttr);
  job.id = root.GetAttribute(kJobIdAttr);
  job.title = root.GetAttribute(kTitleAttr);
  job.download_url = root.GetAttribute(kDownloadUrlAttr);
  job.download_dir = root.GetAttribute(kDownloadDirAttr);
  if (job.id.empty()) return Fail(why, L"the job id is empty");
  return true;
}

bool ReadDownloads(const Document& document, const WStringEx& ui_base, DownloadJob& job,
                   WStringEx* why) {
  const Node downloads = document.SelectSingleNode(kDownloadsXPathJob);
  if (!downloads) return Fail(why, L"the element \"downloads\" is missing");
  // The downloads are silent unless the attribute is missing or exactly "0"; an empty or any other
  // value counts as silent. The install part, by contrast, is silent only for "1".
  job.downloads_silent = downloads.HasAttribute(kSilentAttr) &&
                         downloads.GetAttribute(kSilentAttr) != L"0";
  job.downloads_resumption_trigger = downloads.GetAttribute(kResumptionTriggerAttr);
  job.dialog_pages.clear();
  for (const DialogPage& page : kDownloadDialogPages) {
    job.dialog_pages.push_back(JoinUiBase(ui_base, downloads.GetAttribute(page.attribute)));
  }
  job.files.clear();
  for (Node node : document.SelectNodes(kDownloadXPathJob)) {
    DownloadJobFile file;
    file.url = node.GetAttribute(kUrlAttr);
    if (file.url.empty()) return Fail(why, L"a download has no \"url\"");
    if (!ParseSize(node.GetAttribute(kSizeAttr), &file.size)) {
      return Fail(why, L"the download " + file.url + L" has no decimal \"size\"");
    }
    file.save_as = node.GetAttribute(kSaveAsAttr);
    file.sha256 = node.GetAttribute(kSha256Attr);
    job.files.push_back(std::move(file));
  }
  return true;
}

// A missing or incomplete install part makes a download-only job.
void ReadInstall(const Document& document, const WStringEx& ui_base, DownloadJob& job) {
  job.has_install = false;
  job.commands.clear();
  const Node run = document.SelectSingleNode(kRunCommandsXPath);
  if (!run) return;
  // Triggers are replaced only when present, so a missing one keeps the value the freshly reset
  // DownloadJob holds.
  if (run.HasAttribute(kInitialTriggerAttr)) job.initial_trigger = run.GetAttribute(kInitialTriggerAttr);
  if (run.HasAttribute(kResumptionTriggerAttr)) {
    job.resumption_trigger = run.GetAttribute(kResumptionTriggerAttr);
  }
  job.install_silent = run.GetAttribute(kSilentAttr) == L"1";
  job.run_option = run.GetAttribute(kRunOptionAttr);
  job.install_ui_path = JoinUiBase(ui_base, run.GetAttribute(kInstallUiPathAttr));
  for (Node node : document.SelectNodes(kRunCommandXPath)) {
    // A command without a name or param ends the reading with has_install still false.
    if (!node.HasAttribute(kNameAttr) || !node.HasAttribute(kParamAttr)) return;
    job.commands.push_back({node.GetAttribute(kNameAttr), node.GetAttribute(kParamAttr)});
  }
  // An install needs all three: a run option, an install UI path and at least one command.
  job.has_install = run.HasAttribute(kRunOptionAttr) && run.HasAttribute(kInstallUiPathAttr) &&
                    !job.commands.empty();
  if (!job.has_install) job.commands.clear();
}

}  // namespace

// Only the three exact texts map to their codes; anything else, empty included, is kTriggerOther.
int TriggerCode(const WStringEx& text) {
  if (text == kTriggerAppLaunchText) return kTriggerAppLaunch;
  if (text == kTriggerAppExitText) return kTriggerAppExit;
  if (text == kTriggerLogonText) return kTriggerLogon;
  return kTriggerOther;
}

namespace {

bool LoadFromDocument(const Document& document, const WStringEx& path, const WStringEx& ui_base,
                      DownloadJob& job, WStringEx* why) {
  const Node root = document.SelectSingleNode(kRootXPath);
  if (!root) return Fail(why, path + L" has no dlx_params element");
  // The job is reset only once the root is found. A later failure returns with it partly filled.
  job = DownloadJob();
  if (!ReadRoot(root, job, why) || !ReadDownloads(document, ui_base, job, why)) return false;
  ReadInstall(document, ui_base, job);
  const CDownloadJobState state(job.base_key, job.id);
  // A state value that is there but not a number fails the load, rather than reading as
  // kJobStateMissing and starting the job over.
  if (state.HasUnreadableState()) {
    return Fail(why, L"the state of job " + job.id + L" under " + state.PendingKey() +
                         L" is not a number; remove the job's key to start it again");
  }
  job.state = state.LoadState();
  const WStringList ids = state.LoadTransferIds();
  // Transfer ids pair with files by position; extra ids, and files beyond the ids, are left as
  // they are.
  for (size_t i = 0; i < job.files.size() && i < ids.size(); ++i) job.files[i].transfer_id = ids[i];
  return true;
}

}  // namespace

bool LoadDownloadJob(const WStringEx& path, const WStringEx& ui_base, DownloadJob& job,
                     WStringEx* why) {
  Document document;
  if (platform::Status loaded = document.LoadFile(path); !loaded.ok()) {
    return Fail(why,
                L"cannot read " + path + L" as XML: " + WStringEx::FromUtf8(loaded.message()));
  }
  return LoadFromDocument(document, path, ui_base, job, why);
}

bool LoadDownloadJobXml(const std::string& utf8, const WStringEx& path, const WStringEx& ui_base,
                        DownloadJob& job, WStringEx* why) {
  Document document;
  if (platform::Status loaded = document.LoadXmlUtf8(utf8); !loaded.ok()) {
    return Fail(why,
                L"cannot read " + path + L" as XML: " + WStringEx::FromUtf8(loaded.message()));
  }
  return LoadFromDocument(document, path, ui_base, job, why);
}

// --- Job state ------------------------------------------------------------------------

CDownloadJobState::CDownloadJobState(WStringEx base_key, WStringEx job_id)
    : base_key_(std::move(base_key)), job_id_(std::move(job_id)) {}

WStringEx CDownloadJobState::PendingKey() const {
  return base_key_ + kPendingJobsSubkey + L"\\" + job_id_;
}

int CDownloadJobState::LoadState() const {
  int32_t state = kJobStateMissing;
  if (!RegReadNumber(HKEY_CURRENT_USER, PendingKey(), kStateValue, state)) return kJobStateMissing;
  return state;
}

// Only a value named like kStateValue, compared without case, that LoadState then cannot read
// counts as unreadable. A key that cannot be listed, or has no such value, answers false.
bool CDownloadJobState::HasUnreadableState() const {
  std::vector<RegValueEntry> values;
  if (!RegEnumValues(HKEY_CURRENT_USER, PendingKey(), values).ok()) return false;
  for (const RegValueEntry& value : values) {
    if (value.name.EqualsNoCase(kStateValue)) return LoadState() == kJobStateMissing;
  }
  return false;
}

bool CDownloadJobState::SaveState(int state) const {
  return RegWriteNumber(HKEY_CURRENT_USER, PendingKey(), kStateValue, static_cast<uint32_t>(state));
}

bool CDownloadJobState::SaveState(int state, const WStringList& transfer_ids) const {
  const WStringEx sub_jobs = PendingKey() + kSubJobsSubkey;
  bool ok = SaveState(state);
  // The old list is removed first, so a shorter new list leaves no stale numbered values. Every
  // write is tried even after one fails, and any failed write makes the answer false.
  RegDeleteKeyTree(HKEY_CURRENT_USER, sub_jobs);
  for (size_t i = 0; i < transfer_ids.size(); ++i) {
    ok = RegWriteString(HKEY_CURRENT_USER, sub_jobs, std::to_wstring(i), transfer_ids[i]) && ok;
  }
  return ok;
}

WStringList CDownloadJobState::LoadTransferIds() const {
  WStringList ids;
  const WStringEx sub_jobs = PendingKey() + kSubJobsSubkey;
  // Values "0", "1", ... are read until the first missing or empty one: with values 0, 1 and 3,
  // only two ids come back.
  for (size_t i = 0;; ++i) {
    const WStringEx id = RegReadString(HKEY_CURRENT_USER, sub_jobs, std::to_wstring(i));
    if (id.empty()) break;
    ids.push_back(id);
  }
  return ids;
}

WStringEx CDownloadJobState::FetchedHash(const WStringEx& name) const {
  return RegReadString(HKEY_CURRENT_USER, PendingKey() + kFetchedSubkey, name);
}

bool CDownloadJobState::SetFetchedHash(const WStringEx& name, const WStringEx& sha256) const {
  const WStringEx key = PendingKey() + kFetchedSubkey;
  // An empty hash removes the value, and success is judged by reading it back as empty.
  if (sha256.empty()) {
    RegDeleteValueExisting(HKEY_CURRENT_USER, key, name);
    return FetchedHash(name).empty();
  }
  return RegWriteString(HKEY_CURRENT_USER, key, name, sha256);
}

bool CDownloadJobState::HasSignedHashes() const {
  uint32_t value = 0;
  return RegReadNumber(HKEY_CURRENT_USER, PendingKey(), kSignedHashesValue, value) && value == 1;
}

bool CDownloadJobState::SetSignedHashes(bool signed_hashes) const {
  if (signed_hashes) return RegWriteNumber(HKEY_CURRENT_USER, PendingKey(), kSignedHashesValue, 1);
  RegDeleteValueExisting(HKEY_CURRENT_USER, PendingKey(), kSignedHashesValue);
  return !HasSignedHashes();
}

bool CDownloadJobState::Delete() const {
  return RegDeleteKeyTree(HKEY_CURRENT_USER, PendingKey()).ok();
}

bool CDownloadJobState::SetCanceled(bool canceled) const {
  // Kept as one value per job under the base key's canceled subkey, outside the pending key that
  // Delete removes.
  return RegWriteNumber(HKEY_CURRENT_USER, base_key_ + kCanceledSubkey, job_id_, canceled ? 1 : 0);
}

bool CDownloadJobState::IsCanceled() const {
  uint32_t value = 0;
  return RegReadNumber(HKEY_CURRENT_USER, base_key_ + kCanceledSubkey, job_id_, value) &&
         value != 0;
}

bool CDownloadJobState::SetSchedule(int days, int64_t now) const {
  const WStringEx key = base_key_ + kSchedulesSubkey + job_id_;
  // The old schedule is removed first, so a failed write leaves none, which IsScheduleDue reads as
  // due. Example: days 3 stores local time now plus 259,200 seconds; -1 only clears.
  RegDeleteKeyTree(HKEY_CURRENT_USER, key);
  if (days == -1) return true;
  const WStringEx date = platform::FormatLocalTime(now + days * kSecondsPerDay, kScheduleDateFormat);
  return !date.empty() && RegWriteString(HKEY_CURRENT_USER, key, kDateValue, date);
}

bool CDownloadJobState::IsScheduleDue(int64_t now) const {
  const WStringEx date =
      RegReadString(HKEY_CURRENT_USER, base_key_ + kSchedulesSubkey + job_id_, kDateValue);
  // No date means due and a date that does not parse means not due. Otherwise the date must be
  // strictly earlier than now.
  if (date.empty()) return true;
  int64_t when = 0;
  return platform::ParseLocalTime(date, kScheduleDateFormat, &when) && when < now;
}

int CDownloadJobState::DaysLeft(int64_t now) const {
  const WStringEx date =
      RegReadString(HKEY_CURRENT_USER, base_key_ + kSchedulesSubkey + job_id_, kDateValue);
  int64_t when = 0;
  if (date.empty() || !platform::ParseLocalTime(date, kScheduleDateFormat, &when)) return -1;
  if (when <= now) return 0;
  // Rounded up to whole days: 90,000 seconds left give (90,000 + 86,399) / 86,400 = 2, and exactly
  // 86,400 gives 1. -1 means no usable date, and 0 a date already reached.
  return static_cast<int>((when - now + kSecondsPerDay - 1) / kSecondsPerDay);
}

int GetDownloadJobStatus(const WStringEx& base_key, const WStringEx& job_id) {
  return CDownloadJobState(base_key, job_id).LoadState();
}

WStringList ListPendingDownloadJobs(const WStringEx& base_key) {
  WStringList ids;
  RegEnumSubkeys(HKEY_CURRENT_USER, base_key + kPendingJobsSubkey, ids);
  return ids;
}

// --- The install decision ----------------------------------------------------------------

bool DecideInstall(const InstallInputs& in, WStringEx* log) {
  const int launch = in.launch;
  // A schedule still running holds back every launch but an explicit one. *log is written on every
  // path, so callers must pass one.
  if (!in.schedule_due && launch != kTriggerExplicit) {
    *log = WStringEx::Format(kDelayNotOverLog, in.job_id);
    return false;
  }
  // A job waiting to install is matched on its resumption trigger, and any other state on its
  // initial one.
  const int resume = TriggerCode(in.state == kJobStateInstallPending ? in.resumption_trigger
                                                                      : in.initial_trigger);
  // An explicit launch overrides the trigger match only when the downloads are not silent. For
  // silent downloads it is compared like any other launch and goes on only when its code equals
  // the resume trigger.
  const bool explicit_request = launch == kTriggerExplicit && !in.downloads_silent;
  if (!explicit_request && resume != launch) {
    *log = WStringEx::Format(kSkipTriggerLog, launch, resume);
    return false;
  }
  if (explicit_request) {
    *log = WStringEx::Format(kExplicitInstallLog, launch, resume);
    return true;
  }
  // An explicit request has already installed regardless of state; a matched trigger does not
  // install a job already installed.
  if (in.state == kJobStateInstalled) {
    *log = WStringEx::Format(kAlreadyInstalledLog, in.job_id);
    return false;
  }
  *log = WStringEx::Format(kMatchInstallLog, launch, resume);
  return true;
}

InstallInputs InstallInputsOf(const DownloadJob& job, const CDownloadJobState& state,
                              int64_t now) {
  InstallInputs inputs;
  inputs.launch = job.launch_trigger;
  inputs.state = job.state;
  inputs.schedule_due = state.IsScheduleDue(now);
  inputs.downloads_silent = job.downloads_silent;
  inputs.initial_trigger = job.initial_trigger;
  inputs.resumption_trigger = job.resumption_trigger;
  inputs.job_id = job.id;
  return inputs;
}

bool ShouldInstall(const DownloadJob& job) {
  const CDownloadJobState state(job.base_key, job.id);
  const int64_t now = platform::NowSeconds();
  const InstallInputs inputs = InstallInputsOf(job, state, now);
  // The delay is over (or an explicit request overrides it): it is spent.
  if (inputs.schedule_due || inputs.launch == kTriggerExplicit) state.SetSchedule(-1, now);
  WStringEx log;
  const bool install = DecideInstall(inputs, &log);
  // The reason is written to the download log whatever the decision.
  WriteDownloadLog(log);
  return install;
}

// --- Disk space --------------------------------------------------------------------------

int64_t RequiredBytes(const DownloadJob& job) {
  int64_t total = 0;
  // Sums the declared sizes of all files, whether or not some were already fetched.
  for (const DownloadJobFile& file : job.files) total += file.size;
  return total;
}

WStringEx FormatRequiredSpace(int64_t required_bytes, const WStringEx& format) {
  return WStringEx::Format(format, required_bytes / kBytesPerMegabyte);
}

bool HasEnoughSpace(const WStringEx& download_folder, int64_t required_bytes) {
  uint64_t free_bytes = 0;
  if (!platform::FreeBytesForUser(download_folder, &free_bytes)) return false;
  // Free space that cannot be read, or a negative requirement, answers false.
  return required_bytes >= 0 && static_cast<uint64_t>(required_bytes) <= free_bytes;
}

// --- The download log ----------------------------------------------------------------------

WStringEx DownloadLogPath() { return WStringEx(DownloadLogPathIn(platform::TempFolder())); }

void WriteDownloadLog(const WStringEx& text, bool line_feed) {
  const WStringEx path = DownloadLogPath();
  if (path.empty()) return;
  std::string bytes = text.ToUtf8();
  if (line_feed) bytes += '\n';
  // The framework and the download manager write to it at once: a writer that
  // finds it held tries again for a moment rather than losing its line.
  for (int attempt = 0; attempt < 200; ++attempt) {
    platform::ExclusiveFile file;
    if (file.Open(path, platform::ExclusiveFile::Mode::kAppendAlways).ok()) {
      file.Append(bytes);
      return;
    }
    // At most 200 tries 5 ms apart, about a second, after which the line is dropped silently. A
    // failed Append is not retried.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace MRTTAV
