// Every name tavserver shares with the outside world, in one place: the files and
// settings of a catalog folder, the paths it serves, and the elements and
// attributes of the request and response documents it reads and writes.
#pragma once

namespace MRTTAV::tavserver {

// Catalog folder: DIR/catalog.ini, DIR/<license>_<source>/product.ini,
// DIR/<license>_<source>/<language>/{product.ini,messages.xml,preload.xml,workflow.xml},
// DIR/content/...
inline constexpr char kCatalogSettingsFile[] = "catalog.ini";
inline constexpr char kProductSettingsFile[] = "product.ini";
inline constexpr char kMessagesFile[] = "messages.xml";
inline constexpr char kPreloadFile[] = "preload.xml";
inline constexpr char kWorkflowFile[] = "workflow.xml";
inline constexpr char kContentFolder[] = "content";
// The catalog's data folder: what the server writes (the tracking database), never
// a product folder.
inline constexpr char kDataFolder[] = "data";
inline constexpr char kTrackingDatabaseFile[] = "tracking.db";
inline constexpr char kProductFolderSeparator = '_';

// Sections and keys of the settings files. Section names are compared ignoring
// case, keys exactly (they are lower-case); in [cookies] and [policies] the key is
// data (a cookie key, a policy type) and keeps its case.
inline constexpr char kCatalogSection[] = "catalog";
inline constexpr char kDefaultProductKey[] = "default_product";
// Content answers without a Range header stop after this many bytes, the
// connection dropped: a client's resumption can be tried.
inline constexpr char kContentDropAfterKey[] = "content_drop_after";
inline constexpr char kProductSection[] = "product";
inline constexpr char kDefaultLanguageKey[] = "default_language";
inline constexpr char kResponseSection[] = "response";
inline constexpr char kVersionKey[] = "version";
inline constexpr char kMessageListKey[] = "messagelist";
inline constexpr char kWorkflowMessageListKey[] = "workflowmessagelist";
inline constexpr char kRedirectKey[] = "redirect";
inline constexpr char kRedirectTargetsKey[] = "redirect_targets";
inline constexpr char kFaultSection[] = "fault";
inline constexpr char kFaultModeKey[] = "mode";
inline constexpr char kHttpStatusKey[] = "http_status";
inline constexpr char kBodyKey[] = "body";
inline constexpr char kRedirectStatusKey[] = "redirect_status";
inline constexpr char kDelayKey[] = "delay_ms";
inline constexpr char kCookiesSection[] = "cookies";
inline constexpr char kPoliciesSection[] = "policies";
inline constexpr char kTrackingIdsSection[] = "trackingids";
inline constexpr char kIbrTrackingIdKey[] = "ibrtrackingid";
inline constexpr char kTrialTrackingIdKey[] = "trialtrackingid";

// Values of [response] redirect and [fault] mode.
inline constexpr char kRedirectNone[] = "none";
inline constexpr char kRedirectV2[] = "v2";
inline constexpr char kRedirectV3[] = "v3";
inline constexpr char kFaultNone[] = "none";
inline constexpr char kFaultHttpStatus[] = "http-status";
inline constexpr char kFaultPostRedirect[] = "post-redirect";
inline constexpr char kFaultInvalidXml[] = "invalid-xml";
inline constexpr char kFaultMissingStatus[] = "missing-status";
inline constexpr char kFaultError[] = "error";

// What the server serves.
inline constexpr char kServletPath[] = "/servlet/MessageCenterServer";
// Where a post-redirect fault sends the post; it answers like the servlet path.
inline constexpr char kRedirectedServletPath[] = "/servlet/MessageCenterServer/redirected";
inline constexpr char kContentPathPrefix[] = "/content/";
// Response documents that redirect responses point at:
// /responses/<type>.xml?license=..&source=..&language=..&version=..[&msgtype=Update]
inline constexpr char kResponsesPathPrefix[] = "/responses/";
// The tracking report page, behind the token of --report-token-file.
inline constexpr char kReportPath[] = "/report";
inline constexpr char kLicenseParameter[] = "license";
inline constexpr char kSourceParameter[] = "source";
inline constexpr char kLanguageParameter[] = "language";
inline constexpr char kVersionParameter[] = "version";
inline constexpr char kMessageTypeParameter[] = "msgtype";

// Recording (--record DIR): NNNN-post.xml per request body, NNNN-<type>.xml per
// tracking part, and one line per request in requests.log.
inline constexpr char kRecordLogFile[] = "requests.log";
inline constexpr char kRecordNumberHeader[] = "X-Tavserver-Request";

// Request document.
inline constexpr wchar_t kMultipartElement[] = L"multipart";
inline constexpr wchar_t kFirstLicenseInfoXPath[] =
    L"/multipart/productmanifest/licenseinfolist/licenseinfo";
inline constexpr wchar_t kLicenseIdAttribute[] = L"licenseid";
inline constexpr wchar_t kSourceIdAttribute[] = L"sourceid";
inline constexpr wchar_t kLanguageAttribute[] = L"language";
inline constexpr wchar_t kRequestsXPath[] = L"/multipart/request";
inline constexpr wchar_t kFilterXPath[] = L"filter";
inline constexpr wchar_t kTypeAttribute[] = L"type";
inline constexpr wchar_t kValueAttribute[] = L"value";
inline constexpr wchar_t kVersionAttribute[] = L"version";
inline constexpr wchar_t kTimestampFilter[] = L"timestamp";
inline constexpr wchar_t kMessageTypeFilter[] = L"msgtype";
inline constexpr wchar_t kUpdateMessageType[] = L"Update";

// Tracking parts of a request (relative to their request element) and the
// licenseinfo's product version and cookies.
inline constexpr wchar_t kProductVersionAttribute[] = L"version";
inline constexpr wchar_t kRequestCookiesXPath[] = L"servercookies/cookie";
inline constexpr wchar_t kTrackingDataXPath[] = L"messagetracking/trackingdatalist/trackingdata";
inline constexpr wchar_t kTrackingItemXPath[] = L"item";
inline constexpr wchar_t kTrackingActivityXPath[] =
    L"messagetracking/trackingactivitylist/trackingactivity";
inline constexpr wchar_t kFeatureUsageXPath[] = L"feature_usage_list/feature_usage";
inline constexpr wchar_t kUsageCountAttribute[] = L"usagecount";
inline constexpr wchar_t kPropertyBagXPath[] = L"pbags/pbag";
inline constexpr wchar_t kPropertyXPath[] = L"prop";
inline constexpr wchar_t kIdAttribute[] = L"id";
inline constexpr wchar_t kNameAttribute[] = L"name";
inline constexpr wchar_t kSourceAttribute[] = L"source";

// The server cookies that make a retried report count once (tracking_store.h):
// the install's id and the sequence of the answer it processed last.
inline constexpr wchar_t kInstallCookie[] = L"tavinstall";
inline constexpr wchar_t kSequenceCookie[] = L"tavsequence";
// The status of a tracking part that was not stored: anything but "ok" makes the
// client keep its counts and report them again.
inline constexpr wchar_t kStatusRetry[] = L"retry";

// Request and response part types.
inline constexpr wchar_t kMessagesType[] = L"messages";
inline constexpr wchar_t kPreloadMessagesType[] = L"preload_messages";
inline constexpr wchar_t kMessageTrackingType[] = L"message_tracking";
inline constexpr wchar_t kFeatureUsageType[] = L"feature_usage_track";
inline constexpr wchar_t kFileTrackingType[] = L"ft";
inline constexpr wchar_t kMessagePolicyType[] = L"message_policy";

// Response document.
inline constexpr wchar_t kResponseElement[] = L"response";
inline constexpr wchar_t kStatusAttribute[] = L"status";
inline constexpr wchar_t kStatusOk[] = L"ok";
inline constexpr wchar_t kStatusRedirect[] = L"redirect";
inline constexpr wchar_t kStatusError[] = L"error";
inline constexpr wchar_t kMessagesElement[] = L"messages";
inline constexpr wchar_t kMessageElement[] = L"message";
inline constexpr wchar_t kWorkflowMessagesLocalName[] = L"workflowmessages";
inline constexpr wchar_t kMessageListElement[] = L"messagelist";
inline constexpr wchar_t kWorkflowMessageListElement[] = L"workflowmessagelist";
inline constexpr wchar_t kIdsAttribute[] = L"ids";
inline constexpr wchar_t kModifiedTimestampAttribute[] = L"modified-timestamp";
inline constexpr wchar_t kRedirectsElement[] = L"redirects";
inline constexpr wchar_t kRedirectElement[] = L"redirect";
inline constexpr wchar_t kUrlAttribute[] = L"url";
inline constexpr wchar_t kLocalPathAttribute[] = L"localpath";
inline constexpr wchar_t kMessagePoliciesElement[] = L"messagepolicies";
inline constexpr wchar_t kPolicyElement[] = L"policy";
inline constexpr wchar_t kServerCookiesElement[] = L"servercookies";
inline constexpr wchar_t kCookieElement[] = L"cookie";
inline constexpr wchar_t kKeyAttribute[] = L"key";
inline constexpr wchar_t kTrackingIdsElement[] = L"trackingids";
inline constexpr wchar_t kIbrTrackingIdAttribute[] = L"ibrtrackingid";
inline constexpr wchar_t kTrialTrackingIdAttribute[] = L"trialtrackingid";

// Catalog documents.
inline constexpr wchar_t kCatalogMessageIdsXPath[] = L"/messages/message/@id";
inline constexpr wchar_t kCatalogWorkflowIdsXPath[] =
    L"/wm:workflowmessages/wm:workflowmessage/@id";
inline constexpr wchar_t kDownloadUrlsXPath[] = L".//downloads/download/@url";
inline constexpr wchar_t kListedDownloadsXPath[] = L".//downloads/download";
// The files of a download job's block, and what a signed answer adds to each.
inline constexpr wchar_t kJobDownloadsXPath[] = L"/dlx_params/downloads/download";
inline constexpr wchar_t kDownloadUrlAttribute[] = L"download_url";
inline constexpr wchar_t kSha256Attribute[] = L"sha256";
// The content elements whose text the client writes to files.
inline constexpr wchar_t kInlineContentXPath[] = L".//contents/content";
inline constexpr wchar_t kDownloadsXPath[] = L"//downloads/download";
inline constexpr wchar_t kContentsXPath[] = L".//contents/content";

}  // namespace MRTTAV::tavserver
