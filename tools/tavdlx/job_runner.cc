#include "tools/tavdlx/job_runner.h"

#include <algorithm>
#include <vector>

#include "tav/platform/file_download.h"
#include "tav/platform/files.h"
#include "tav/platform/named_lock.h"
#include "tav/platform/programs.h"
#include "tools/tavdlx/job_files.h"
#include "tools/tavdlx/progress_line.h"
#include "tools/tavdlx/sha256.h"

namespace MRTTAV::tavdlx {
namespace {

// A transfer that fails is tried again from where it stopped, this often.
constexpr int kTransferAttempts = 3;

void Log(const WStringEx& text) { WriteDownloadLog(L"DLX: " + text); }

bool IsFile(const WStringEx& path) {
  platform::FileInfo info;
  return platform::GetFileInfo(path, &info) && info.kind == platform::EntryKind::kFile;
}

WStringEx Number(int64_t value) { return std::to_wstring(value); }

struct PlannedFile {
  DownloadJobFile file;
  WStringEx url;      // resolved
  WStringEx target;   // the file in the download folder
  WStringEx partial;  // the transfer's partial file
};

class JobRun {
 public:
  JobRun(DownloadJob job, const RunSettings& settings) : job_(std::move(job)), settings_(settings) {}
  int Run();

 private:
  bool Plan();
  bool CheckSpace() const;
  int Download();
  bool Fetch(const PlannedFile& planned);
  bool Verify(const PlannedFile& planned, const WStringEx& path);
  int Install();
  bool Authenticated() const;
  bool Cancelled() const;
  std::FILE* Output() const { return job_.downloads_silent ? nullptr : settings_.progress; }

  DownloadJob job_;
  RunSettings settings_;
  CDownloadJobState state_{job_.base_key, job_.id};
  std::vector<PlannedFile> files_;
};

bool JobRun::Cancelled() const {
  if (!state_.IsCanceled()) return false;
  Log(L"job " + job_.id + L" was cancelled; stopping");
  return true;
}

// Every file gets its name and a transfer identifier, kept in "SubJobs" so that
// a later run finds its partial file again.
bool JobRun::Plan() {
  WStringList ids;
  for (const DownloadJobFile& file : job_.files) {
    PlannedFile planned;
    planned.file = file;
    planned.url = ResolveUrl(job_.download_url, file.url);
    const WStringEx name = file.save_as.empty() ? WStringEx(LastPathSegment(planned.url)) : file.save_as;
    if (!IsContainedFileName(name)) {
      Log(L"refusing the file name \"" + name + L"\" of " + planned.url + L" in job " + job_.id +
          L": it would leave the download folder " + job_.download_dir);
      return false;
    }
    planned.target = job_.download_dir + L"/" + name;
    if (planned.file.transfer_id.empty()) planned.file.transfer_id = NewTransferId();
    planned.partial = job_.download_dir + L"/" + planned.file.transfer_id + L".part";
    ids.push_back(planned.file.transfer_id);
    files_.push_back(std::move(planned));
  }
  return state_.SaveState(std::max(job_.state, kJobStateDownloading), ids);
}

// Only what is still missing needs room; the free space is the user's share of
// the download folder's file system.
bool JobRun::CheckSpace() const {
  int64_t needed = 0;
  for (const PlannedFile& planned : files_) {
    if (!IsFile(planned.target)) needed += planned.file.size;
  }
  if (HasEnoughSpace(job_.download_dir, needed)) return true;
  Log(L"not enough space in " + job_.download_dir + L" for job " + job_.id + L": " +
      FormatRequiredSpace(needed, L"%d MB needed"));
  return false;
}

bool JobRun::Verify(const PlannedFile& planned, const WStringEx& path) {
  platform::FileInfo info;
  if (!platform::GetFileInfo(path, &info) || static_cast<int64_t>(info.size) != planned.file.size) {
    Log(L"the file " + planned.url + L" has " + Number(static_cast<int64_t>(info.size)) +
        L" bytes, not the " + Number(planned.file.size) + L" announced; job " + job_.id + L" fails");
    platform::DeleteFile(path);
    return false;
  }
  if (planned.file.sha256.empty()) return true;
  const std::string digest = Sha256OfFile(path);
  if (WStringEx::FromUtf8(digest) != WStringEx(planned.file.sha256).Lower()) {
    Log(L"the file " + planned.url + L" does not match its sha256 " + planned.file.sha256 +
        L"; deleted, job " + job_.id + L" fails");
    platform::DeleteFile(path);
    return false;
  }
  return true;
}

bool JobRun::Fetch(const PlannedFile& planned) {
  ProgressLine line(Output(), planned.target.Mid(planned.target.ReverseFind(L'/') + 1));
  for (int attempt = 1; attempt <= kTransferAttempts; ++attempt) {
    Log(L"downloading " + planned.url + L" (attempt " + Number(attempt) + L")");
    const platform::FileDownloadResult result = platform::DownloadToFile(
        WStringEx(planned.url).ToUtf8(), planned.partial,
        [&line](int64_t done, int64_t total) { return line.Update(done, total); });
    if (result.ok) {
      line.Finish();
      Log(L"downloaded " + planned.url + L": " + Number(result.size) + L" bytes" +
          (result.resumed ? L", resumed" : L""));
      if (!Verify(planned, planned.partial)) return false;
      const platform::Status renamed = platform::MoveEntry(planned.partial, planned.target);
      if (!renamed.ok()) Log(L"cannot store " + planned.target + L": " + WStringEx::FromUtf8(renamed.message()));
      return renamed.ok();
    }
    Log(L"the transfer of " + planned.url + L" stopped: " + WStringEx::FromUtf8(result.error));
    if (result.status >= 400 && result.status != 416) break;
  }
  line.Finish();
  return false;
}

int JobRun::Download() {
  if (!platform::CreateFolderPath(job_.download_dir, 0777).ok()) {
    Log(L"cannot create the download folder " + job_.download_dir);
    return kExitFailed;
  }
  if (!CheckSpace()) return kExitFailed;
  for (const PlannedFile& planned : files_) {
    if (Cancelled()) return kExitCancelled;
    if (IsFile(planned.target) && Verify(planned, planned.target)) continue;
    if (!Fetch(planned)) return kExitFailed;
  }
  return kExitDone;
}

// A file that came over verified TLS, or that matches its hash, is the server's
// own; only then may its commands run.
bool JobRun::Authenticated() const {
  for (const PlannedFile& planned : files_) {
    if (IsHttpsUrl(planned.url) || !planned.file.sha256.empty()) continue;
    Log(L"not installing job " + job_.id + L": " + planned.url +
        L" came over plain http without a sha256 attribute, and a message from an "
        L"unauthenticated server must not run programs on this machine");
    return false;
  }
  return true;
}

int JobRun::Install() {
  // The trigger in force is the one of the state this run found: a job whose
  // files arrived just now installs on its initial trigger, one that was left
  // pending by an earlier run on its resumption trigger.
  job_.launch_trigger = settings_.launch;
  if (!ShouldInstall(job_)) return kExitDone;
  if (!Authenticated()) return kExitFailed;
  for (const RunCommand& command : job_.commands) {
    if (Cancelled()) return kExitCancelled;
    const std::vector<std::wstring> arguments = platform::SplitCommandLine(command.param, false);
    Log(L"running " + command.name + L" " + command.param + L" in " + job_.download_dir);
    // Support reads what an installer said beside the job's own steps; and the
    // download manager may have no console, or one that nobody reads.
    const int code =
        platform::RunProgramAndWait(command.name, arguments, job_.download_dir, DownloadLogPath());
    if (code != 0) {
      Log(L"the install command " + command.name + L" of job " + job_.id +
          (code < 0 ? WStringEx(L" could not be started") : L" ended with exit code " + Number(code)) +
          L"; the installation stays pending");
      return kExitFailed;
    }
  }
  state_.SaveState(kJobStateInstalled);
  Log(L"job " + job_.id + L" installed");
  return kExitDone;
}

int JobRun::Run() {
  Log(L"job " + job_.id + L" \"" + job_.title + L"\" with trigger " + Number(settings_.launch) +
      L", state " + Number(job_.state));
  if (Cancelled()) return kExitCancelled;
  if (!Plan()) return kExitFailed;
  const int downloaded = Download();
  if (downloaded != kExitDone) return downloaded;
  if (!job_.has_install) {
    state_.SaveState(kJobStateInstalled);
    Log(L"job " + job_.id + L" downloaded; it has nothing to install");
    return kExitDone;
  }
  if (job_.state < kJobStateInstallPending) state_.SaveState(kJobStateInstallPending);
  // A job installed already is the install rule's to refuse too: one rule, and
  // the one line support looks for.
  return Install();
}

}  // namespace

int RunJob(const std::wstring& parameter_file, const RunSettings& settings) {
  DownloadJob job;
  WStringEx why;
  if (!LoadDownloadJob(parameter_file, settings.ui_base, job, &why)) {
    Log(L"cannot run the job of " + WStringEx(parameter_file) + L": " + why);
    return kExitFailed;
  }
  platform::NamedLock lock(L"DLX_" + job.base_key + L"\\" + job.id);
  if (!lock.TryAcquire()) {
    Log(L"job " + job.id + L" is being run by another download manager");
    return kExitBusy;
  }
  return JobRun(std::move(job), settings).Run();
}

}  // namespace MRTTAV::tavdlx
