/*
 * Turns a page's download description into a job the download manager can run, and starts that
 * manager. PrepareDownloadJob parses the normalised description into document_. FixJob then
 * settles the job id and folder, and MakeJobFolder makes the shared downloads folders sticky and
 * opens the job folder. WriteDownloadParameters rewrites a few attributes and saves the parameter
 * file, which DownloadManagerCommandLine then names; it does nothing until a preparation has
 * succeeded. The free functions edit or launch a saved parameter file without a handler.
 */
#include "framework/jobs/dlx_params.h"

#include <algorithm>

#include "framework/base/process_helpers.h"
#include "framework/jobs/job_names.h"
#include "framework/names/file_names.h"
#include "framework/cache/local_path.h"
#include "tav/folders.h"
#include "tav/logger.h"
#include "tav/platform/files.h"
#include "tav/platform/owned_folder.h"

namespace MRTTAV {
namespace {

void LogPrepare(const WStringEx& text, uint32_t length, const WStringEx& page, bool silent) {
  CTAVLogger::Log(WStringEx::Format(kPrepareLog, text, length, page, silent ? 1 : 0), 0);
}

// The name of the folder that holds `page_path`.
WStringEx PageFolderName(const WStringEx& page_path) {
  WStringEx path = page_path;
  path.Replace(L'\\', L'/');
  const int slash = path.ReverseFind(L'/');
  if (slash <= 0) return WStringEx();
  path = path.Left(slash);
  return path.Mid(path.ReverseFind(L'/') + 1);
}

// `dir` when it names the downloads folder or a folder below it; empty otherwise.
WStringEx ContainedDownloadDir(const WStringEx& downloads_folder, const WStringEx& dir) {
  // Either input empty refuses. With downloads folder "/d": "/d" or "/d/" returns "/d" itself.
  // "/d/x" passes the prefix test and hands "x" to JoinLocalPath, and a refusal there also gives
  // empty. "/dx" fails the prefix test because the base keeps its trailing slash.
  if (dir.empty() || downloads_folder.empty()) return WStringEx();
  WStringEx base = downloads_folder;
  if (base.back() != L'/') base += L'/';
  if (dir + L"/" == base || dir == base) return downloads_folder;
  if (!dir.StartsWith(base)) return WStringEx();
  WStringEx joined;
  if (!JoinLocalPath(downloads_folder, dir.Mid(base.size()), joined)) return WStringEx();
  return joined;
}

// The file changes only when the path matches exactly one node; none or several leave it as it was
// and answer false. The answer is Save's, so a file that loads but cannot be written also answers
// false.
bool EditSingle(const WStringEx& file, const wchar_t* xpath,
                void (*edit)(XmlNode node, bool flag), bool flag) {
  XmlDocument document;
  if (!document.LoadFile(file).ok()) return false;
  const XmlNodeList nodes = document.SelectNodes(xpath);
  if (nodes.size() != 1) return false;
  edit(nodes[0], flag);
  return document.Save(file);
}

}  // namespace

WStringEx NormaliseDescription(const WStringEx& description) {
  // The order of the names matters: "DOWNLOADS" and "RUNCOMMANDS" are lowered before their shorter
  // prefixes, or "DOWNLOADS" would become "downloadS". The replacement works on the text, not on
  // elements, and "&" is escaped before the declaration is put in front.
  WStringEx text = description;
  text.Replace(L"&", L"&amp;");
  text = WStringEx(kXmlDeclaration) + text;
  for (const wchar_t* name : {L"DLX_PARAMS", L"DOWNLOADS", L"DOWNLOAD", L"RUNCOMMANDS",
                              L"RUNCOMMAND"}) {
    text.Replace(name, WStringEx(name).Lower());
  }
  return text;
}

bool IsUsableJobId(const WStringEx& id) {
  // The id is joined under the downloads folder, so "." or ".." would name that folder or its
  // parent, and a separator would reach into another folder.
  return !id.empty() && id != L"." && id != L".." && id.find_first_of(L"/\\") == WStringEx::npos;
}

WStringEx DefaultJobFolder(const WStringEx& downloads_folder, const WStringEx& job_id) {
  return downloads_folder + L"/" + job_id;
}

WStringEx PendingJobParameterFile(const WStringEx& downloads_folder, const WStringEx& job_id) {
  if (downloads_folder.empty() || !IsUsableJobId(job_id)) return WStringEx();
  return DefaultJobFolder(downloads_folder, job_id) + L"/" + kDlxParamsFileName;
}

bool CDownloadJobParams::PrepareDownloadJob(const WStringEx& product_key,
                                            const WStringEx& downloads_folder,
                                            IDownloadUIService* ui, const wchar_t* description,
                                            uint32_t length, const WStringEx& page_path,
                                            bool silent) {
  // attempted_ is set before anything can fail, so a handler whose first preparation failed still
  // refuses a second one.
  if (attempted_) return false;
  attempted_ = true;
  silent_ = silent;
  page_path_ = page_path;
  ui_ = ui;
  product_key_ = product_key;
  const WStringEx text = description ? WStringEx(description, length) : WStringEx();
  LogPrepare(text, length, page_path, silent);
  const platform::Status parsed = document_.LoadXml(NormaliseDescription(text));
  // A document that parses but lacks the root element is refused too, because FixJob and
  // WriteDownloadParameters read their attributes from that root.
  if (!parsed.ok() || !document_.SelectSingleNode(kRootXPath)) {
    CTAVLogger::Log(
        L"The download description does not parse: " + WStringEx::FromUtf8(parsed.message()), 0);
    return false;
  }
  LogPrepare(text, length, page_path, silent);
  if (!FixJob(downloads_folder, page_path) || !MakeJobFolder(downloads_folder)) return false;
  // The delete's result is not checked. The FileExists test below is what refuses a parameter file
  // that stays, so a stale file is never taken for the one WriteDownloadParameters will write.
  platform::DeleteFile(parameter_file_);
  prepared_ = FolderExists(job_folder_) && !FileExists(parameter_file_);
  return prepared_;
}

// The downloads folder and the one above it are shared by the product's users,
// each keeping jobs of their own there: sticky, so that no member can remove or
// replace another's job folder. A job's folder is its user's alone, since the
// download manager runs what it holds; one that an earlier version made writable
// by the group loses that, and one that is not the user's is refused.
bool CDownloadJobParams::MakeJobFolder(const WStringEx& downloads_folder) {
  // The folder above the downloads folder: "/srv/tav/Downloads" gives "/srv/tav". With no
  // separator, ReverseFind's negative answer is clamped to 0, the parent is empty, and the loop
  // skips it.
  const WStringEx shared_parent = downloads_folder.Left(std::max(0, downloads_folder.ReverseFind(L'/')));
  if (!shared_parent.empty()) CreateFolderOf(shared_parent);
  for (const WStringEx& shared : {shared_parent, downloads_folder}) {
    if (shared.empty()) continue;
    // When creation with the sticky shared mode fails, as for a folder already there, only the
    // sticky bit is added to the mode it has.
    if (!platform::CreateFolder(shared, platform::kSharedStickyFolderMode).ok()) {
      platform::AdjustFolderMode(shared, platform::kStickyBit, 0);
    }
  }
  if (platform::IsFolder(job_folder_)) {
    platform::AdjustFolderMode(job_folder_, 0, platform::kOthersWriteBits);
  }
  platform::OwnedFolder folder;
  const platform::Status opened = folder.Open(job_folder_, true);
  if (!opened.ok()) {
    CTAVLogger::Log(L"Refusing the download folder " + job_folder_ + L": " +
                        WStringEx::FromUtf8(opened.message()),
                    0);
  }
  return opened.ok();
}

bool CDownloadJobParams::FixJob(const WStringEx& downloads_folder, const WStringEx& page_path) {
  const XmlNode root = document_.SelectSingleNode(kRootXPath);
  job_id_ = root.GetAttribute(kJobIdAttr);
  // Example: no "id" and page "/ui/job7/index.htm" give "job7". No id and a page with no folder
  // give kDefaultJobId.
  if (job_id_.empty()) job_id_ = PageFolderName(page_path);
  if (job_id_.empty()) job_id_ = kDefaultJobId;
  if (!IsUsableJobId(job_id_)) {
    CTAVLogger::Log(L"Refusing the download job id \"" + job_id_ + L"\": it names no folder", 0);
    return false;
  }
  const WStringEx own_dir = root.GetAttribute(kDownloadDirAttr);
  job_folder_ = ContainedDownloadDir(downloads_folder, own_dir);
  // A "download_dir" outside the downloads folder is logged and replaced by the default folder
  // rather than failing the job. Only a missing downloads folder leaves nothing to fall back on.
  if (job_folder_.empty()) {
    if (!own_dir.empty()) {
      CTAVLogger::Log(L"Refusing the download folder \"" + own_dir +
                          L"\": it lies outside the product's downloads folder",
                      0);
    }
    if (downloads_folder.empty()) return false;
    job_folder_ = DefaultJobFolder(downloads_folder, job_id_);
  }
  parameter_file_ = job_folder_ + L"/" + kDlxParamsFileName;
  return true;
}

bool CDownloadJobParams::WriteDownloadParameters() {
  if (!prepared_) return false;
  XmlNode root = document_.SelectSingleNode(kRootXPath);
  // set_existing replaces only attributes the description already has, so none of the three root
  // attributes is added when missing. "silent" below is set whether or not it was there.
  auto set_existing = [](XmlNode node, const wchar_t* name, const WStringEx& value) {
    if (node && node.HasAttribute(name)) node.SetAttribute(name, value);
  };
  set_existing(root, kBaseRegkeyAttr, product_key_);
  set_existing(root, kJobIdAttr, job_id_);
  set_existing(root, kDownloadDirAttr, job_folder_);
  XmlNode downloads = document_.SelectSingleNode(kDownloadsXPathJob);
  if (downloads) downloads.SetAttribute(kSilentAttr, silent_ ? L"1" : L"0");
  if (ui_) {
    for (const DialogPage& page : kDownloadDialogPages) {
      set_existing(downloads, page.attribute, ui_->GetResourcePath(page.resource));
    }
    XmlNode run = document_.SelectSingleNode(kRunCommandsXPath);
    if (run) {
      const WStringEx asset = run.GetAttribute(kInstallUiAssetAttr);
      run.SetAttribute(kInstallUiPathAttr,
                       ui_->GetResourcePath(asset.empty() ? WStringEx(kDefaultInstallDialog) : asset));
    }
  }
  // A failed save is only logged and still answers true. Preparation removed any older file, so
  // the missing file then makes DownloadManagerCommandLine empty.
  if (!document_.Save(parameter_file_)) {
    CTAVLogger::Log(L"Cannot write the download parameters " + parameter_file_, 0);
  }
  return true;
}

WStringEx CDownloadJobParams::DownloadManagerCommandLine() const {
  if (parameter_file_.empty() || !FileExists(parameter_file_)) return WStringEx();
  WStringEx line = WStringEx(kFileSwitch) + L"\"" + parameter_file_ + L"\" " + kLaunchSwitch +
                   std::to_wstring(kTriggerExplicit) + L" ";
  if (ui_) line += WStringEx(L" ") + kUiBaseSwitch + L"\"" + ui_->GetUIBaseFolder() + L"\"";
  return line;
}

bool MakeInstallResumeAtLogon(const WStringEx& parameter_file) {
  CTAVLogger::Log(kResumeAtLogonLog, 0);
  return EditSingle(parameter_file, kRunCommandsXPath,
                    [](XmlNode node, bool) {
                      node.SetAttribute(kInitialTriggerAttr, kTriggerLogonText);
                      node.SetAttribute(kResumptionTriggerAttr, kTriggerLogonText);
                    },
                    false);
}

bool SetDownloadsSilent(const WStringEx& parameter_file, bool silent) {
  CTAVLogger::Log(kNonSilentLog, 0);
  return EditSingle(parameter_file, kDownloadsXPathJob,
                    [](XmlNode node, bool flag) { node.SetAttribute(kSilentAttr, flag ? L"1" : L"0"); },
                    silent);
}

bool StartDownloadManager(const WStringEx& manager_folder, const WStringEx& parameters, bool wait) {
  // The manager's executable is looked for before starting. RunDownloadManager's answer is not
  // passed on, so true means only that a start was attempted.
  const WStringEx executable = manager_folder + L"/" + kDownloadManagerExecutable;
  if (manager_folder.empty() || !FileExists(executable)) {
    CTAVLogger::Log(L"Cannot start the download manager " + executable +
                        L": it is not there; install it beside the program",
                    0);
    return false;
  }
  RunDownloadManager(manager_folder, parameters, wait);
  return true;
}

int LaunchPendingDownloadJob(const WStringEx& manager_folder, const WStringEx& downloads_folder,
                             const WStringEx& job_id, int trigger, IDownloadUIService* ui) {
  // The file is found from the id alone, in the default job folder, so a job with its own
  // "download_dir" is looked for there too. An unusable id or no downloads folder gives empty and
  // -1.
  const WStringEx file = PendingJobParameterFile(downloads_folder, job_id);
  if (file.empty() || !FileExists(file)) return -1;
  WStringEx line = WStringEx(kFileSwitch) + L"\"" + file + L"\" " + kLaunchSwitch +
                   std::to_wstring(trigger) + L" ";
  if (ui) line += WStringEx(L" ") + kUiBaseSwitch + L"\"" + ui->GetUIBaseFolder() + L"\"";
  // The start is not waited for and its outcome is not checked: kPendingJobLaunched comes back
  // even when the manager fails to start.
  StartDownloadManager(manager_folder, line, false);
  return kPendingJobLaunched;
}

}  // namespace MRTTAV
