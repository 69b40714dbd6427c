// Everything the framework puts on the wire to the message server, in one place:
// the HTTP agents and header lines, the multipart request document with each of
// its parts, and the SOAP envelope. The reference server (tools/tavserver) keeps
// its own copy of these texts on purpose: it is the other side of the wire and
// checks ours.
//
// Templates: `\n` a line feed, `\t` a tab; `%s` a text slot, `%d` a decimal
// number; names in angle brackets are tokens of the product context. Blanks,
// line ends and spellings are the system's own: the server reads them as they
// are.
#pragma once

namespace MRTTAV {

// --- HTTP ----------------------------------------------------------------------------
// Agent of every HTTP exchange, and of the connectivity probe.
inline constexpr char kAgent[] = "TAV";
inline constexpr char kProbeAgent[] = "ZLN";
// The header block of a retrieval's post.
inline constexpr wchar_t kRequestHeaders[] = L"content-type: text/xml";
// The conditional download: "%s" is the file's UTC write time as strftime's
// "%a, %d %b %Y %H:%M:%S" gives it in the C locale ("Tue, 05 Mar 2013 14:03:07").
// The blank before the line end is part of it.
inline constexpr wchar_t kIfModifiedSinceHeader[] = L"If-Modified-Since: %s GMT \r\n";

// --- The SOAP call -------------------------------------------------------------------
// The header that starts every block, and the envelope around the caller's body
// fragment ("%s" is the fragment).
inline constexpr wchar_t kSoapActionHeader[] = L"SOAPAction: \"\"";
inline constexpr wchar_t kSoapEnvelope[] =
    L"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    L"<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    L"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    L"xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
    L"<soap:Body>%s</soap:Body></soap:Envelope>";

// --- The whole request document ------------------------------------------------------
// Product manifest, system information, user information, request list.
inline constexpr wchar_t kMultipartTemplate[] =
    L"<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<multipart>\n%s\n%s\n%s\n%s\n</multipart>";

// --- Product manifest ----------------------------------------------------------------
inline constexpr wchar_t kProductManifestTemplate[] =
    L"<productmanifest version=\"1\">\n  <licenseinfolist>\n\t  %s  </licenseinfolist>\n"
    L" </productmanifest>";
// The double blank before "totaldays" and the trailing blank belong to it.
inline constexpr wchar_t kLicenseInfoAttributes[] =
    L"licenseid=\"<License>\" sourceid=\"<SourceID>\" serialtype=\"<ST>\" serialnum=\"<SN>\" "
    L"language=\"<LangCode>\" productfingerprint=\"<PCID>\" status=\"<Status>\"  "
    L"totaldays=\"<TotalDays>\" trialdaysleft=\"<NumDays>\" launchcount=\"<LC>\" "
    L"totallaunchcount=\"<TotalLaunchCount>\" product=\"<IsProduct>\" "
    L"regstatus=\"<IsRegistered>\" version=\"<Version>\" regtype=\"<RegType>\" "
    L"rtovalue=\"<RTO>\" activationcode=\"<ActivationCode>\" appcontext=\"<AppContext>\" ";
inline constexpr wchar_t kSubscriptionInfoTemplate[] =
    L"<subscriptioninfo subscriptionid=\"<SubscriptionID>\" "
    L"classification=\"<SubscriptionClassification>\" "
    L"subscriptionremindershow=\"<SubscriptionReminderShow>\" "
    L"subscriptionreminderdays=\"<SubscriptionReminderDays>\" "
    L"currentversion=\"<SubscriptionCurrentVersion>\" "
    L"lastusedversion=\"<SubscriptionLastUsedVersion>\" />";
// Attribute text, cookie lines, subscription element.
inline constexpr wchar_t kLicenseInfoTemplate[] =
    L"<licenseinfo %s>\n\t\t<servercookies>\n%s\t\t</servercookies>\n\t%s\n  </licenseinfo>\n";
inline constexpr wchar_t kCookieLineTemplate[] = L"\t\t\t<cookie key=\"%s\" value=\"%s\" />\n";
// The template texts the request state fills before the product's tokens.
inline constexpr wchar_t kLaunchCountToken[] = L"<LC>";
inline constexpr wchar_t kAppContextToken[] = L"<AppContext>";

// --- System and user information -----------------------------------------------------
inline constexpr wchar_t kSystemInfoTemplate[] =
    L"<systeminfo version=\"1\" online=\"%s\" os_version=\"%s\" hwfpid=\"%s\" "
    L"countrycode=\"%s\" autoupdate=\"%s\" />\n";
inline constexpr wchar_t kOsVersionTemplate[] = L"%d.%d.%d.%d";
inline constexpr wchar_t kHardwareIdTemplate[] = L"<HWID>";
// The flags of the system information ("online", "autoupdate").
inline constexpr wchar_t kTrue[] = L"true";
inline constexpr wchar_t kFalse[] = L"false";
// Where the message conditions read the online flag of that part back.
inline constexpr wchar_t kOnlineXPath[] = L"/systeminfo/@online";
inline constexpr wchar_t kUserInfoTemplate[] =
    L"<userinfo version=\"1\" profileid=\"<ProfileID>\"  />\n";

// --- Request list ----------------------------------------------------------------------
// The messages request for "RequestVersion" 1, 2 and 3; slots: timestamp filter,
// update filter, override element.
inline constexpr wchar_t kMessagesRequestV1[] =
    L"<request version=\"1\" type=\"messages\">\n%s%s%s</request>\n";
inline constexpr wchar_t kMessagesRequestV2[] =
    L"<request version=\"2\" type=\"messages\">\n%s%s%s</request>\n";
inline constexpr wchar_t kMessagesRequestV3[] =
    L"<request version=\"3\" type=\"messages\">\n%s%s%s</request>\n";
// A filter of the messages request. The update filter's value is the message type
// "Update" (kUpdateMessageType of response_xpaths.h).
inline constexpr wchar_t kFilterTemplate[] = L"<filter type=\"%s\" value=\"%s\" />\n";
inline constexpr wchar_t kTimestampFilterType[] = L"timestamp";
inline constexpr wchar_t kUpdateFilterType[] = L"msgtype";
// The override element of the product's override data, and its types.
inline constexpr wchar_t kOverrideElementTemplate[] = L"<override type=\"%s\" value=\"%s\" />\n";
inline constexpr wchar_t kOverrideTypeCountryCode[] = L"countrycode";
inline constexpr wchar_t kOverrideTypeIPAddress[] = L"ipaddress";
inline constexpr wchar_t kPreloadRequestV1[] =
    L"<request version=\"1\" type=\"preload_messages\" />\n";
inline constexpr wchar_t kPreloadRequestV3[] =
    L"<request version=\"3\" type=\"preload_messages\" />\n";
inline constexpr wchar_t kPolicyRequest[] = L"<request version=\"1\" type=\"message_policy\" />\n";

// --- Message tracking part -----------------------------------------------------------
inline constexpr wchar_t kMsgTrackingPartTemplate[] =
    L"<request version=\"2\" type=\"message_tracking\">\n<messagetracking>%s</messagetracking>\n"
    L"</request>\n";
inline constexpr wchar_t kTrackingDataListTemplate[] = L"<trackingdatalist>%s</trackingdatalist>";
inline constexpr wchar_t kTrackingDataTemplate[] =
    L"<trackingdata id=\"%s\" timestamp=\"%s\" >%s</trackingdata>";
inline constexpr wchar_t kTrackingItemTemplate[] = L"<item name=\"%s\" value=\"%s\" />";
inline constexpr wchar_t kTrackingActivityListTemplate[] =
    L"<trackingactivitylist>%s</trackingactivitylist>";
inline constexpr wchar_t kTrackingActivityTemplate[] =
    L"<trackingactivity source=\"%s\" type=\"%s\" ><![CDATA[ %s ]]></trackingactivity>";
inline constexpr wchar_t kTrackingActivityEntryTemplate[] = L"%s-%d;";

// --- Feature usage part --------------------------------------------------------------
inline constexpr wchar_t kFeatureUsagePartTemplate[] =
    L"<request version=\"1\" type=\"feature_usage_track\">\n<feature_usage_list>\n%s"
    L"</feature_usage_list>\n</request>\n";
inline constexpr wchar_t kFeatureUsageTemplate[] = L"<feature_usage id=\"%s\" usagecount=\"%d\" />\n";

// --- File tracking ---------------------------------------------------------------------
// The file information manifest, the message conditions' picture of the product's
// files: the entries are inserted for %s, each from the entry template (two blanks
// after "fileinfo") with file name, version and checksum.
inline constexpr wchar_t kFileInfoManifestTemplate[] =
    L"<fileinfomanifest version=\"1\">\n<fileinfolist>\n%s</fileinfolist>\n</fileinfomanifest>\n";
inline constexpr wchar_t kFileInfoTemplate[] =
    L"<fileinfo  filename=\"%s\" version=\"%s\" checksum=\"%s\" />\n";
// The "ft" request part: one bag per file, three properties per bag, named in this
// order; the property's key attribute is the bag's key in decimal.
inline constexpr wchar_t kFileTrackingPartTemplate[] =
    L"<request version=\"1\" type=\"ft\">\n<pbags>\n%s</pbags>\n</request>\n";
inline constexpr wchar_t kPropertyBagTemplate[] = L"<pbag>\n%s</pbag>\n";
inline constexpr wchar_t kPropertyTemplate[] = L"<prop key=\"%d\" name=\"%s\" value=\"%s\" />\n";
inline constexpr wchar_t kFileNameProperty[] = L"filename";
inline constexpr wchar_t kVersionProperty[] = L"version";
inline constexpr wchar_t kChecksumProperty[] = L"checksum";

}  // namespace MRTTAV
