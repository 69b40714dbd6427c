// CMsgAutoUpdate: decides whether the update an "Update" message announces
// still applies and starts it as a silent download job.
//
// Accept: the message has an id, its job is not cancelled, its schedule is due,
// and its detail page (relative to the messages folder) holds a "dlx_params"
// block (the bytes from the first "<dlx_params" to the first "</dlx_params>",
// UTF-8). Start: the product context launches the job of that block with the
// trigger of an explicit request, without waiting. Every failure makes the
// message not apply, silently.
//
// One instance lives for the auto-update processing of one extraction, on the
// retrieval engine's thread. The product context and the context map are not
// owned.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "framework/jobs/dlx_params.h"
#include "framework/cache/xml_helpers.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class WTAVCoreMap;

// What runs a download job: the product context (LaunchDownloadJob).
class IDownloadJobLauncher {
 public:
  // Prepares the job of `description` (`length` characters) with `handler`,
  // writes its parameter file and starts the download manager with the trigger
  // of an explicit request; without `no_wait` waits for it. False when nothing
  // was started.
  virtual bool LaunchDownloadJob(CDownloadJobParams& handler, const wchar_t* description,
                                 uint32_t length, const WStringEx& page_path, bool silent,
                                 bool no_wait) = 0;

 protected:
  ~IDownloadJobLauncher() = default;
};

class CMsgAutoUpdate {
 public:
  CMsgAutoUpdate();
  virtual ~CMsgAutoUpdate();
  CMsgAutoUpdate(const CMsgAutoUpdate&) = delete;
  CMsgAutoUpdate& operator=(const CMsgAutoUpdate&) = delete;

  // The product's registry key (base of the job state), the Messages sub-folder
  // of the cache just written (detail pages are relative to it), the product
  // context that runs download jobs and its context map.
  virtual void SetUp(const WStringEx& registry_key, const WStringEx& messages_folder,
                     IDownloadJobLauncher* product_context, WTAVCoreMap* context_map);
  // Whether the update of `message`, described by its detail page at
  // `detail_local_path` (relative to the messages folder), applies now.
  virtual bool Accept(XmlNode message, const WStringEx& detail_local_path, bool silent);
  // Starts the download job of the accepted update.
  virtual void Start(const WStringEx& detail_local_path, bool silent);
  // The updates come from an answer whose signature the product checked: the jobs
  // it starts carry their hashes as signed (CDownloadJobState::SetSignedHashes).
  // Off, a job started is marked as not signed, whatever an earlier run marked.
  void SetSignedAnswer(bool signed_answer) { signed_answer_ = signed_answer; }

  // The description read last and the page it came from (empty before).
  const WStringEx& GetDescription() const { return description_; }
  const WStringEx& GetDetailPath() const { return detail_path_; }

 protected:
  // Reads the "dlx_params" block of the detail page into the description.
  bool ReadDescription(const WStringEx& detail_local_path);

  IDownloadJobLauncher* product_context_ = nullptr;
  WTAVCoreMap* context_map_ = nullptr;
  WStringEx registry_key_;
  WStringEx messages_folder_;
  WStringEx detail_path_;
  WStringEx description_;
  uint32_t description_length_ = 0;
  // A handler prepares once: each started update gets a fresh one, so that two
  // updates of one response start two jobs.
  std::optional<CDownloadJobParams> job_handler_;
  bool signed_answer_ = false;
  WStringEx accepted_job_id_;  // of the last update accepted
};

// The "dlx_params" block of a page's bytes: from the first "<dlx_params" to the
// first "</dlx_params>" after it, closing tag included, as UTF-8 converted to
// wide text; empty when there is none.
WStringEx ExtractDescription(std::string_view page);

}  // namespace MRTTAV
