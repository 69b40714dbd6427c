#include "tools/tavdlx/job_runner.h"

#include <algorithm>
#include <vector>

#include "tav/platform/file_download.h"
#include "tav/platform/files.h"
#include "tav/platform/named_lock.h"
#include "tav/platform/owned_folder.h"
#include "tav/platform/programs.h"
#include "tav/registry.h"
#include "tav/registry_names.h"
#include "tools/tavdlx/job_files.h"
#include "tools/tavdlx/progress_line.h"
#include "tools/tavdlx/sha256.h"

namespace MRTTAV::tavdlx {
namespace {

// A transfer that fails is tried again from where it stopped, this often.
constexpr int kTransferAttempts = 3;
// A parameter file is a few kilobytes; anything near this is not one.
constexpr uint64_t kMaxParameterFileBytes = 1 << 20;

void Log(const WStringEx& text) { WriteDownloadLog(L"DLX: " + text); }

WStringEx Number(int64_t value) { return std::to_wstring(value); }

WStringEx Text(const platform::Status& status) { return WStringEx::FromUtf8(status.message()); }

// A transfer that broke on the way, or a file that could not be written, may go
// on from its partial file; an answer that refuses the file will refuse it again.
bool WorthAnotherAttempt(const platform::Status& failure) {
  switch (failure.code()) {
    case platform::StatusCode::kUnavailable:
    case platform::StatusCode::kTimedOut:
    case platform::StatusCode::kIo:
    case platform::StatusCode::kNoSpace:
      return true;
    default:
      return false;
  }
}

struct PlannedFile {
  DownloadJobFile file;
  WStringEx url;      // resolved
  WStringEx name;     // its name in the download folder
  WStringEx partial;  // the name of the transfer's partial file there
  WStringEx job_hash;      // the job's "sha256", lower case; empty when none
  WStringEx fetched_hash;  // the hash of the file as fetched over verified TLS; empty when not
};

class JobRun {
 public:
  JobRun(DownloadJob job, const RunSettings& settings) : job_(std::move(job)), settings_(settings) {}
  int Run();

 private:
  bool Plan();
  bool Keep(PlannedFile& planned);
  bool CheckSpace() const;
  int Download();
  bool Fetch(PlannedFile& planned);
  WStringEx HashOf(const WStringEx& name, int64_t size, WStringEx* why) const;
  bool Verify(PlannedFile& planned, const WStringEx& name, bool over_tls);
  int Install();
  bool Authenticated();
  bool Unchanged() const;
  bool Cancelled() const;
  std::FILE* Output() const { return job_.downloads_silent ? nullptr : settings_.progress; }

  DownloadJob job_;
  RunSettings settings_;
  CDownloadJobState state_{job_.base_key, job_.id};
  platform::OwnedFolder folder_;
  std::vector<PlannedFile> files_;
  bool require_https_ = false;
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
    planned.name = file.save_as.empty() ? WStringEx(LastPathSegment(planned.url)) : file.save_as;
    if (!IsContainedFileName(planned.name)) {
      Log(L"refusing the file name \"" + planned.name + L"\" of " + planned.url + L" in job " +
          job_.id + L": it would leave the download folder " + job_.download_dir);
      return false;
    }
    if (planned.file.transfer_id.empty()) planned.file.transfer_id = NewTransferId();
    planned.partial = planned.file.transfer_id + L".part";
    planned.job_hash = WStringEx(file.sha256).Lower();
    planned.fetched_hash = state_.FetchedHash(planned.name);
    ids.push_back(planned.file.transfer_id);
    files_.push_back(std::move(planned));
  }
  return state_.SaveState(std::max(job_.state, kJobStateDownloading), ids);
}

// The SHA-256 of the file `name` of the download folder, read only when it is
// a plain file of this user's that nobody else can write, and of `size` bytes.
WStringEx JobRun::HashOf(const WStringEx& name, int64_t size, WStringEx* why) const {
  Sha256 hash;
  const platform::Status read = folder_.ReadOwnedFile(
      name, static_cast<uint64_t>(size), [&hash](std::string_view piece) { hash.Update(piece); });
  if (!read.ok()) {
    *why = Text(read);
    return WStringEx();
  }
  return WStringEx::FromUtf8(hash.HexDigest());
}

// Whether a file already in the folder is the one the job wants: one that this
// user's runs fetched (its hash kept) or that matches the job's hash. Anything
// else, whoever put it there, is removed and fetched again.
bool JobRun::Keep(PlannedFile& planned) {
  const platform::FileInfo info = folder_.Info(planned.name);
  if (info.kind == platform::EntryKind::kMissing && !info.is_link) return false;
  const WStringEx expected = planned.job_hash.empty() ? planned.fetched_hash : planned.job_hash;
  WStringEx why;
  const WStringEx hash = info.size == static_cast<uint64_t>(planned.file.size)
                             ? HashOf(planned.name, planned.file.size, &why)
                             : WStringEx();
  if (!expected.empty() && hash == expected) {
    if (planned.fetched_hash != hash) planned.fetched_hash.clear();
    return true;
  }
  Log(L"the file " + planned.name + L" lying in " + job_.download_dir +
      (why.empty() ? WStringEx(L" is not the one this job fetched") : L" cannot be used: " + why) +
      L"; it is fetched again");
  folder_.Remove(planned.name);
  planned.fetched_hash.clear();
  state_.SetFetchedHash(planned.name, L"");
  return false;
}

// Only what is still missing needs room, by the sizes the job announces; the free
// space is the user's share of the download folder's file system.
bool JobRun::CheckSpace() const {
  int64_t needed = 0;
  for (const PlannedFile& planned : files_) {
    if (folder_.Info(planned.name).kind != platform::EntryKind::kFile) needed += planned.file.size;
  }
  if (HasEnoughSpace(job_.download_dir, needed)) return true;
  Log(L"not enough space in " + job_.download_dir + L" for job " + job_.id + L": " +
      FormatRequiredSpace(needed, L"%d MB needed"));
  return false;
}

// Checks a fetched file (the partial file `name`) against the announced size and
// the job's hash, and keeps the hash of one that came over verified TLS.
bool JobRun::Verify(PlannedFile& planned, const WStringEx& name, bool over_tls) {
  const platform::FileInfo info = folder_.Info(name);
  if (info.kind != platform::EntryKind::kFile || static_cast<int64_t>(info.size) != planned.file.size) {
    Log(L"the file " + planned.url + L" has " + Number(static_cast<int64_t>(info.size)) +
        L" bytes, not the " + Number(planned.file.size) + L" announced; job " + job_.id + L" fails");
    folder_.Remove(name);
    return false;
  }
  WStringEx why;
  const WStringEx hash = HashOf(name, planned.file.size, &why);
  if (hash.empty()) {
    Log(L"cannot check the file " + planned.url + L": " + why + L"; job " + job_.id + L" fails");
    folder_.Remove(name);
    return false;
  }
  if (!planned.job_hash.empty() && hash != planned.job_hash) {
    Log(L"the file " + planned.url + L" does not match its sha256 " + planned.file.sha256 +
        L"; deleted, job " + job_.id + L" fails");
    folder_.Remove(name);
    return false;
  }
  planned.fetched_hash = over_tls ? hash : WStringEx();
  state_.SetFetchedHash(planned.name, planned.fetched_hash);
  return true;
}

bool JobRun::Fetch(PlannedFile& planned) {
  // Only a plain file of this user's may be resumed: anything else there (a link
  // pointing elsewhere) goes.
  const platform::FileInfo partial = folder_.Info(planned.partial);
  if ((partial.kind != platform::EntryKind::kMissing || partial.is_link) &&
      !folder_.CheckOwnedFile(planned.partial).ok()) {
    Log(L"removing " + planned.partial + L" from " + job_.download_dir +
        L": it is not a partial file of this user's");
    folder_.Remove(planned.partial);
  }
  ProgressLine line(Output(), planned.name);
  const WStringEx partial_path = job_.download_dir + L"/" + planned.partial;
  for (int attempt = 1; attempt <= kTransferAttempts; ++attempt) {
    Log(L"downloading " + planned.url + L" (attempt " + Number(attempt) + L")");
    const platform::StatusOr<platform::ResumableDownload> result = platform::DownloadResumable(
        WStringEx(planned.url).ToUtf8(), partial_path, static_cast<uint64_t>(planned.file.size),
        [&line](int64_t done, int64_t total) { return line.Update(done, total); });
    if (result.ok()) {
      line.Finish();
      Log(L"downloaded " + planned.url + L": " + Number(result->size) + L" bytes" +
          (result->resumed ? L", resumed" : L""));
      if (!folder_.IsAt(job_.download_dir)) {
        Log(L"the download folder " + job_.download_dir + L" was replaced; job " + job_.id + L" fails");
        return false;
      }
      if (!Verify(planned, planned.partial, result->over_tls)) return false;
      const platform::Status renamed = folder_.Rename(planned.partial, planned.name);
      if (!renamed.ok()) Log(L"cannot store " + planned.name + L": " + Text(renamed));
      return renamed.ok();
    }
    Log(L"the transfer of " + planned.url + L" stopped: " + Text(result.status()));
    if (!WorthAnotherAttempt(result.status())) {
      // An answer larger than announced is not the job's file: nothing to resume.
      if (result.status().code() == platform::StatusCode::kInvalidArgument) {
        folder_.Remove(planned.partial);
      }
      break;
    }
  }
  line.Finish();
  return false;
}

int JobRun::Download() {
  for (PlannedFile& planned : files_) Keep(planned);
  if (!CheckSpace()) return kExitFailed;
  for (PlannedFile& planned : files_) {
    if (Cancelled()) return kExitCancelled;
    if (folder_.Info(planned.name).kind == platform::EntryKind::kFile) continue;
    if (!Fetch(planned)) return kExitFailed;
  }
  return kExitDone;
}

// A file that this user's runs fetched over verified TLS, or that matches the
// job's hash (read from a parameter file only this user can change), is the
// server's own; only then may its commands run. Over plain http the job's hash
// is only as good as the message server's answer that brought it, which plain
// http does not authenticate: the product may demand https instead.
bool JobRun::Authenticated() {
  WStringEx by_hash;  // the files only the job's hash vouches for
  // A job that came from a signed answer carries the product team's own hashes:
  // a file that matches one is theirs however it travelled (its match was checked
  // as it arrived; one that did not match failed the job).
  const bool signed_hashes = state_.HasSignedHashes();
  for (const PlannedFile& planned : files_) {
    if (!planned.fetched_hash.empty()) continue;
    if (signed_hashes) {
      if (planned.job_hash.empty()) {
        Log(L"not installing job " + job_.id + L": " + planned.url +
            L" came over plain http without a signed sha256 attribute");
        return false;
      }
      by_hash += (by_hash.empty() ? L"" : L", ") + planned.name;
      continue;
    }
    if (require_https_) {
      Log(L"not installing job " + job_.id + L": " + planned.url +
          L" did not come over https with verified TLS, which the product requires (" +
          kDownloadsRequireHttpsValue + L")");
      return false;
    }
    if (planned.job_hash.empty()) {
      Log(L"not installing job " + job_.id + L": " + planned.url +
          L" came over plain http without a sha256 attribute, and a message from an "
          L"unauthenticated server must not run programs on this machine");
      return false;
    }
    by_hash += (by_hash.empty() ? L"" : L", ") + planned.name;
  }
  if (!by_hash.empty() && signed_hashes) {
    Log(L"job " + job_.id + L" installs on the signed sha256 of its parameter file for " +
        by_hash + L", which came over plain http");
  } else if (!by_hash.empty()) {
    Log(L"job " + job_.id + L" installs on the sha256 of its parameter file alone for " + by_hash +
        L", which came over plain http: a hash that a message server sent over plain http "
        L"authenticates nothing (" + kDownloadsRequireHttpsValue +
        L" makes the product require https)");
  }
  return true;
}

// Just before anything runs: every file is still the plain file of this user's
// that was checked, with the hash that vouched for it, in the folder checked.
bool JobRun::Unchanged() const {
  if (!folder_.IsAt(job_.download_dir)) {
    Log(L"not installing job " + job_.id + L": the download folder " + job_.download_dir +
        L" was replaced");
    return false;
  }
  for (const PlannedFile& planned : files_) {
    const WStringEx expected = planned.fetched_hash.empty() ? planned.job_hash : planned.fetched_hash;
    WStringEx why;
    const WStringEx hash = HashOf(planned.name, planned.file.size, &why);
    if (hash.empty() || hash != expected) {
      Log(L"not installing job " + job_.id + L": the file " + planned.name +
          (why.empty() ? WStringEx(L" changed since it was checked") : L" cannot be used: " + why));
      return false;
    }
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
    if (!Unchanged()) return kExitFailed;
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
  // The job's files live where only this user (or root) can change them, and a
  // run as root only where root alone can.
  if (const platform::Status opened = folder_.Open(job_.download_dir, true); !opened.ok()) {
    Log(L"refusing job " + job_.id + L": " + Text(opened));
    return kExitFailed;
  }
  uint32_t require_https = 0;
  require_https_ = RegReadNumber(HKEY_LOCAL_MACHINE, job_.base_key, kDownloadsRequireHttpsValue,
                                 require_https) &&
                   require_https != 0;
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
  // Its hashes decide what may run: read only from a file that nobody but this
  // user (or root) can change, in a folder nobody else can write either.
  std::string bytes;
  DownloadJob job;
  WStringEx why;
  const platform::Status read =
      platform::ReadOwnedFileAt(parameter_file, kMaxParameterFileBytes, &bytes);
  if (!read.ok()) {
    why = Text(read);
  } else if (LoadDownloadJobXml(bytes, parameter_file, settings.ui_base, job, &why)) {
    why.clear();
  }
  if (!read.ok() || !why.empty()) {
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
