// What a page needs from the framework, behind one narrow interface: the product
// context's title, tokens, server data and launch counter; the online state of the
// message conditions; tracking; the connection test; opening a URL in the user's
// browser; the folders a page may name files in. FrameworkPageServices
// (framework_page_services.h) answers it from the product context and the
// message-data object; tests answer it with a fake.
//
// The two operations whose code lives with the display schedules and the download
// jobs come in their own interfaces, PageScheduleWriter and PageDownloadStarter.
#pragma once

#include <cstdint>

#include "tav/page_host.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class PageServices {
 public:
  virtual ~PageServices() = default;

  // Whether the page has a product context; without one the operations that need
  // it do nothing.
  virtual bool HasCore() = 0;
  virtual WStringEx GetPageTitle() = 0;
  // The text with the product's tokens replaced (unbounded; the page bounds it).
  virtual WStringEx ReplaceTokens(const WStringEx& text) = 0;
  // A value under the product key's "HUB\ServerData"; an empty value deletes it.
  virtual void SetServerDataValue(const WStringEx& name, const WStringEx& value) = 0;
  // Adds 1 to the product's "Launches" counter, or with `reset` sets it to 0.
  virtual void CountLaunch(bool reset) = 0;
  // Whether the server of `url` can be reached now.
  virtual bool IsConnected(const WStringEx& url) = 0;
  // The online state the message conditions see, and setting it.
  virtual bool IsOnline() = 0;
  virtual void SetOnline(bool online) = 0;
  virtual bool IsAdministrator() = 0;
  // Message tracking.
  virtual bool IsTrackingEnabled() = 0;
  virtual void RecordEvent(const WStringEx& message_id, const WStringEx& source,
                           const WStringEx& action) = 0;
  virtual void SetCustomData(const WStringEx& message_id, const WStringEx& name,
                             const WStringEx& value) = 0;
  // Opens `url` in the user's default browser.
  virtual void ShellOpen(const WStringEx& url) = 0;
  // The folders whose files a page may name: the product's message caches and its
  // UI folder.
  virtual WStringList GetTrustedFolders() = 0;
  // The communication-preference dialog of the messaging system, modal on `parent`;
  // false when there is none.
  virtual bool ShowCommunicationPreferenceDialog(ITAVHostWindow& parent) = 0;
};

// A page's display schedule record: kind 1 every `interval` days, kind 2 delay;
// `limit_unit` 0 a number of times (`limit`), 1 without limit (-1).
struct PageScheduleRecord {
  int kind = 0;
  int interval = 0;
  int limit_unit = 0;
  int limit = 0;
  bool operator==(const PageScheduleRecord&) const = default;
};

class PageScheduleWriter {
 public:
  virtual ~PageScheduleWriter() = default;
  // Sets the record of the schedule event `event` in the product's schedule.
  virtual bool SetScheduleRecord(const WStringEx& event, const PageScheduleRecord& record) = 0;
};

class PageDownloadStarter {
 public:
  virtual ~PageDownloadStarter() = default;
  // Parses `dlx_params` (the "<dlx_params ...>...</dlx_params>" block of the page
  // file `page_path`) as a download job description and, when it parses, starts the
  // job as an explicit user request. False when it does not parse or the job cannot
  // start.
  virtual bool StartDownload(const WStringEx& dlx_params, const WStringEx& page_path) = 0;
};

}  // namespace MRTTAV
