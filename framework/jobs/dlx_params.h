// CDownloadJobParams: the download job handler. It turns a page's "dlx_params"
// block into a job: normalises and parses the description, fixes the job id and
// the job folder, writes the parameter file "dlx_params.xml" the download manager
// reads, and builds the download manager's command line. MakeInstallResumeAtLogon
// and SetDownloadsSilent edit a saved parameter file.
//
// A handler prepares once: a second PrepareDownloadJob is refused. Used on one
// thread. The UI service is not owned.
#pragma once

#include <cstdint>

#include "framework/cache/xml_helpers.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// The product's UI resource service as far as download jobs need it.
class IDownloadUIService {
 public:
  virtual ~IDownloadUIService() = default;
  // The page of a UI resource ("downloaddlg", "installdlg", ...) relative to the
  // UI base folder; empty when the product has none.
  virtual WStringEx GetResourcePath(const WStringEx& name) = 0;
  // The folder the pages are relative to.
  virtual WStringEx GetUIBaseFolder() = 0;
};

class CDownloadJobParams {
 public:
  CDownloadJobParams() = default;
  CDownloadJobParams(const CDownloadJobParams&) = delete;
  CDownloadJobParams& operator=(const CDownloadJobParams&) = delete;

  // Prepares the job of `description` (its first `length` characters), found in
  // the page `page_path`, for the product `product_key` whose downloads folder is
  // `downloads_folder`. The job id is the description's "id", else the name of
  // the page's folder, else "DefaultJob"; the folder is the downloads folder plus
  // the job id, or the description's own "download_dir" when that lies inside the
  // downloads folder. Creates the folder, the user's own (mode 0755), in a sticky
  // downloads folder, and removes an old parameter file. False (and logged) when
  // the description does not parse, the id cannot name a folder, the folder cannot
  // be made or is another user's, an old file stays, or this handler prepared
  // before.
  bool PrepareDownloadJob(const WStringEx& product_key, const WStringEx& downloads_folder,
                          IDownloadUIService* ui, const wchar_t* description, uint32_t length,
                          const WStringEx& page_path, bool silent);
  // Rewrites the prepared description ("base_regkey", "id", "download_dir" where
  // present; "silent" of "downloads"; the dialog pages from the UI service) and
  // saves it as the parameter file. False only when nothing was prepared; a file
  // that cannot be written shows as an empty DownloadManagerCommandLine.
  bool WriteDownloadParameters();
  // -file="<parameter file>" -launch=2 , then  -uibase="<UI base>" when a UI
  // service exists; empty when the parameter file does not exist.
  WStringEx DownloadManagerCommandLine() const;

  const WStringEx& GetJobId() const { return job_id_; }
  const WStringEx& GetJobFolder() const { return job_folder_; }
  const WStringEx& GetParameterFile() const { return parameter_file_; }

 private:
  bool FixJob(const WStringEx& downloads_folder, const WStringEx& page_path);
  bool MakeJobFolder(const WStringEx& downloads_folder);

  bool prepared_ = false;
  bool attempted_ = false;
  bool silent_ = false;
  IDownloadUIService* ui_ = nullptr;
  WStringEx product_key_;
  WStringEx page_path_;
  WStringEx job_id_;
  WStringEx job_folder_;
  WStringEx parameter_file_;
  XmlDocument document_;
};

// The description as the framework parses it: every "&" as "&amp;", the XML
// declaration in front, and the upper-case element names lower-cased.
WStringEx NormaliseDescription(const WStringEx& description);

// Whether `id` can name a job folder and a registry key: not empty, not "." or
// "..", no "/" or "\".
bool IsUsableJobId(const WStringEx& id);

// The default job folder: `downloads_folder` + "/" + `job_id`.
WStringEx DefaultJobFolder(const WStringEx& downloads_folder, const WStringEx& job_id);
// The parameter file of a pending job: the default job folder's "dlx_params.xml",
// whatever "download_dir" the job names; empty without a downloads folder or for
// an id that names no folder.
WStringEx PendingJobParameterFile(const WStringEx& downloads_folder, const WStringEx& job_id);

// Both triggers of the single "runcommands" of the parameter file set to "logon".
// False when the file does not load, has not exactly one "runcommands" or cannot
// be saved.
bool MakeInstallResumeAtLogon(const WStringEx& parameter_file);
// "silent" of the single "downloads" set to "1" or "0". False as above.
bool SetDownloadsSilent(const WStringEx& parameter_file, bool silent);

// Starts "DLX.exe" in `manager_folder` with `parameters` (RunDownloadManager).
// False, and logged, when there is no download manager to start.
bool StartDownloadManager(const WStringEx& manager_folder, const WStringEx& parameters, bool wait);

// Starts the pending job `job_id` with trigger `trigger`: its parameter file is
// the default job folder's "dlx_params.xml" whatever "download_dir" it names.
// -1 when that file does not exist; otherwise starts the download manager from
// `manager_folder` without waiting and answers 6.
int LaunchPendingDownloadJob(const WStringEx& manager_folder, const WStringEx& downloads_folder,
                             const WStringEx& job_id, int trigger, IDownloadUIService* ui);

}  // namespace MRTTAV
