// Everything the framework reads from what the message server sends, in one
// place: where each part of a response is found, the element and attribute names
// of the messages it carries (which the message caches store as they came), and
// the words the server answers with. The reference server (tools/tavserver)
// keeps its own copy on purpose: it is the other side of the wire.
//
// A response document has the root `multipart`; the messages come in a
// `response` element of type "messages" (a full retrieval) or "preload_messages"
// (preloaded messages only), with the attributes `version` (1, 2 or 3; missing
// means 1) and `status` ("ok", "redirect" or an error), and the children
// `messages`, `wm:workflowmessages`, `messagelist`/@ids, `workflowmessagelist`/@ids
// and `redirects`/`redirect` (@url; version 3 also @licenseid and @sourceid).
// Further `response` elements answer the policy request and the tracking parts;
// `servercookies` and `trackingids` sit beside them.
//
// The message documents: Messages.xml (root `messages`) holds `message` elements
// in no namespace; WorkflowMessages.xml (root `wm:workflowmessages`) holds
// `wm:workflowmessage` elements in the workflow namespace. Both may carry a
// `downloads` element of `download` children (`url`, `localpath`, and `name` for
// a workflow's static assets). A message carries `contents` with `content`
// children (`type`, `localpath`, `width`, `height`) and `contexts` with `context`
// children (`id`).
#pragma once

namespace MRTTAV {

// --- Status of a response part -----------------------------------------------------
// Both compared ignoring case. "ok" also makes a tracker forget what it sent.
inline constexpr wchar_t kStatusOk[] = L"ok";
inline constexpr wchar_t kStatusRedirect[] = L"redirect";

// --- The messages part ---------------------------------------------------------------
inline constexpr wchar_t kMessagesResponseType[] = L"messages";
inline constexpr wchar_t kPreloadResponseType[] = L"preload_messages";
inline constexpr wchar_t kMessagesResponseVersionXPath[] =
    L"/multipart/response[@type=\"messages\"]/@version";
inline constexpr wchar_t kPreloadResponseVersionXPath[] =
    L"/multipart/response[@type=\"preload_messages\"]/@version";
// The one version whose responses are checked against the schema.
inline constexpr wchar_t kValidatedResponseVersion[] = L"3";
inline constexpr wchar_t kMessagesStatusXPath[] = L"/multipart/response[@type=\"messages\"]/@status";
inline constexpr wchar_t kPreloadStatusXPath[] =
    L"/multipart/response[@type=\"preload_messages\"]/@status";
inline constexpr wchar_t kFirstResponseXPath[] = L"/multipart/response";

inline constexpr wchar_t kMessagesElementXPath[] = L"/multipart/response[@type=\"messages\"]/messages";
inline constexpr wchar_t kPreloadMessagesElementXPath[] =
    L"/multipart/response[@type=\"preload_messages\"]/messages";
inline constexpr wchar_t kWorkflowElementXPath[] =
    L"/multipart/response[@type=\"messages\"]/wm:workflowmessages";
inline constexpr wchar_t kPreloadWorkflowElementXPath[] =
    L"/multipart/response[@type=\"preload_messages\"]/wm:workflowmessages";

// Ids to keep; read from the full retrieval's response only, split at commas.
inline constexpr wchar_t kMessageListXPath[] =
    L"/multipart/response[@type=\"messages\"]/messagelist/@ids";
inline constexpr wchar_t kWorkflowMessageListXPath[] =
    L"/multipart/response[@type=\"messages\"]/workflowmessagelist/@ids";
inline constexpr wchar_t kIdListDelimiter = L',';

// Redirects; "%s" is the response type. A redirect element names its target with
// kUrlAttribute, and in version 3 the product it is for with these two.
inline constexpr wchar_t kRedirectsXPath[] = L"/multipart/response[@type=\"%s\"]/redirects";
inline constexpr wchar_t kRedirectUrlsXPath[] =
    L"/multipart/response[@type=\"%s\"]/redirects/redirect/@url";
inline constexpr wchar_t kRedirectElementsXPath[] =
    L"/multipart/response[@type=\"%s\"]/redirects/redirect";
inline constexpr wchar_t kRedirectLicenseAttribute[] = L"licenseid";
inline constexpr wchar_t kRedirectSourceAttribute[] = L"sourceid";

// The messages of a response's message document, below that element, and its
// downloads element; found in one walk (ScanResponseElement of message_walk.h), as
// are the download elements (kDownloadsXPath).
inline constexpr wchar_t kResponseMessagesXPath[] = L"descendant-or-self::messages/message";
inline constexpr wchar_t kResponseMessagesDownloadsXPath[] = L"descendant-or-self::messages/downloads";
inline constexpr wchar_t kResponseWorkflowMessagesXPath[] =
    L"descendant-or-self::wm:workflowmessages/wm:workflowmessage";
inline constexpr wchar_t kResponseWorkflowDownloadsXPath[] =
    L"descendant-or-self::wm:workflowmessages/downloads";

// --- Messages, as sent and as stored ---------------------------------------------------
// Element names (local name; message elements are in no namespace, workflow
// elements in the workflow namespace).
inline constexpr wchar_t kMessagesElement[] = L"messages";
inline constexpr wchar_t kMessageElement[] = L"message";
inline constexpr wchar_t kWorkflowMessagesElement[] = L"workflowmessages";
inline constexpr wchar_t kWorkflowMessageElement[] = L"workflowmessage";
inline constexpr wchar_t kContentsElement[] = L"contents";
inline constexpr wchar_t kContentElement[] = L"content";
inline constexpr wchar_t kDownloadsElement[] = L"downloads";
inline constexpr wchar_t kDownloadElement[] = L"download";

// Attributes of a message; `id` is also that of a context element.
inline constexpr wchar_t kIdAttribute[] = L"id";
inline constexpr wchar_t kTypeAttribute[] = L"type";
inline constexpr wchar_t kModifiedTimestampAttribute[] = L"modified-timestamp";
// The message's conditions (expressions of the message conditions) and its
// period of validity and visibility (seconds since 1970, decimal).
inline constexpr wchar_t kValidityAttribute[] = L"validity";
inline constexpr wchar_t kVisibilityAttribute[] = L"visibility";
inline constexpr wchar_t kValidFromAttribute[] = L"valid-from";
inline constexpr wchar_t kValidToAttribute[] = L"valid-to";
// Condition attributes whose tokens are replaced before anything is stored:
// "//messages/message/@validity", "//wm:workflowmessages/wm:workflowmessage/@validity"
// and the same for "@visibility", found in one walk of the response.
inline constexpr const wchar_t* kConditionAttributes[] = {kValidityAttribute, kVisibilityAttribute};
// Attributes of content and download elements (and `url` of a redirect element).
inline constexpr wchar_t kLocalPathAttribute[] = L"localpath";
inline constexpr wchar_t kUrlAttribute[] = L"url";
// The hexadecimal SHA-256 of a download's file, which a signed answer gives every one.
inline constexpr wchar_t kSha256Attribute[] = L"sha256";

// Message types and content roles.
inline constexpr wchar_t kUpdateMessageType[] = L"Update";
inline constexpr wchar_t kBodyContentType[] = L"body";
inline constexpr wchar_t kDetailContentType[] = L"detail";

// Selections in a message document. (The merge walks to the root, "//messages":
// message_walk.h.)
inline constexpr wchar_t kAllMessagesXPath[] = L"//messages/message";
inline constexpr wchar_t kMessagesOfTypeXPath[] = L"/messages/message[@type='%s']";
inline constexpr wchar_t kMessagesRootXPath[] = L"//messages";
inline constexpr wchar_t kMessagesDownloadsXPath[] = L"//messages/downloads";
// A content attribute below a message: content type, then attribute name.
inline constexpr wchar_t kContentAttributeXPath[] = L"contents/content[@type='%s']/@%s";

// Selections in a workflow message document. (Its root and its messages,
// "//wm:workflowmessages/wm:workflowmessage", and those of a changed message
// document are found by walking the tree: message_walk.h.)
inline constexpr wchar_t kWorkflowRootXPath[] = L"//wm:workflowmessages";
inline constexpr wchar_t kWorkflowDownloadsXPath[] = L"//wm:workflowmessages/downloads";

// Below a message element or a response's message document. (Content is found
// by walking: `content` elements whose parent is a `contents` element.)
inline constexpr wchar_t kContentsXPath[] = L".//contents/content";
// The context elements of a message, below the message element itself.
inline constexpr wchar_t kMessageContextsXPath[] = L".//contexts/context";
// Download entries of a response's message document, found in the walk of
// ScanResponseElement (message_walk.h).
inline constexpr wchar_t kDownloadsXPath[] = L".//downloads/download";

// The static assets of a workflow message document: its download elements, each
// named (looked up ignoring case) with a local path; the framework's own assets,
// which every workflow needs, by name.
inline constexpr wchar_t kStaticAssetsXPath[] = L"//wm:workflowmessages/downloads/download";
inline constexpr wchar_t kAssetNameAttribute[] = L"name";
inline constexpr wchar_t kContainerAsset[] = L"container";
inline constexpr wchar_t kHubCssAsset[] = L"hub_css";
inline constexpr wchar_t kHubJsAsset[] = L"hub_js";
inline constexpr wchar_t kWorkflowDefAsset[] = L"workflowdef";

// Push display settings of a message: the display type ("None", "Bubble",
// "Popup", "Custom"; selected exactly), its schedule ("days" for every N days,
// anything else every N launches; the interval decimal), the popup's trigger
// ("launch" or "exit", ignoring case), whether the option not to show the message
// again is offered ("Absent" hides it, ignoring case), the bubble's delay and
// duration in seconds, the title and the priority (decimal, smallest first).
inline constexpr wchar_t kPushDisplayTypeAttribute[] = L"pushdisplaytype";
inline constexpr wchar_t kPushScheduleTypeAttribute[] = L"pushdisplayscheduletype";
inline constexpr wchar_t kPushScheduleIntervalAttribute[] = L"pushdisplayscheduleinterval";
inline constexpr wchar_t kPushPopupTriggerAttribute[] = L"pushpopupdisplaytrigger";
inline constexpr wchar_t kPushDoNotShowOptionAttribute[] = L"pushdonotshowmeoption";
inline constexpr wchar_t kPushBubbleDelayAttribute[] = L"pushbubbledelay";
inline constexpr wchar_t kDurationAttribute[] = L"duration";
inline constexpr wchar_t kTitleAttribute[] = L"title";
inline constexpr wchar_t kPriorityAttribute[] = L"priority";
// Display size of a content element, in pixels (decimal).
inline constexpr wchar_t kWidthAttribute[] = L"width";
inline constexpr wchar_t kHeightAttribute[] = L"height";
inline constexpr wchar_t kDaysScheduleType[] = L"days";
inline constexpr wchar_t kLaunchTrigger[] = L"launch";
inline constexpr wchar_t kExitTrigger[] = L"exit";
inline constexpr wchar_t kDoNotShowOptionAbsent[] = L"Absent";
// The messages of each push display type, by its number 0 to 3.
inline constexpr const wchar_t* kPushMessagesXPaths[] = {
    L"//messages/message[@pushdisplaytype='None']",
    L"//messages/message[@pushdisplaytype='Bubble']",
    L"//messages/message[@pushdisplaytype='Popup']",
    L"//messages/message[@pushdisplaytype='Custom']",
};

// --- The policy part -------------------------------------------------------------------
inline constexpr wchar_t kMessagePolicyPartXPath[] =
    L"/multipart/response[@type=\"message_policy\"]";
inline constexpr wchar_t kServerPolicyStatusXPath[] =
    L"/multipart/response[@type=\"message_policy\"]/@status";
inline constexpr wchar_t kServerPoliciesXPath[] =
    L"/multipart/response[@type=\"message_policy\"]/messagepolicies/policy";
inline constexpr wchar_t kServerPolicyTypeXPath[] = L"@type";
// The value of a policy, and of a server cookie.
inline constexpr wchar_t kValueAttributeXPath[] = L"@value";
// Policy types the framework interprets (the product's own policy file names them
// the same way).
inline constexpr wchar_t kCommunicationOption[] = L"communication_option";
inline constexpr wchar_t kAutoUpdate[] = L"auto_update";
inline constexpr wchar_t kMessageTrackingRequest[] =
    L"communication_request_type_message_tracking";
inline constexpr wchar_t kFeatureUsageRequest[] =
    L"communication_request_type_feature_usage_track";
inline constexpr wchar_t kFileTrackingRequest[] = L"communication_request_type_ft";
// Policy values, all compared ignoring case.
inline constexpr wchar_t kOptIn[] = L"opt-in";
inline constexpr wchar_t kOptOut[] = L"opt-out";
inline constexpr wchar_t kDisable[] = L"disable";

// --- Server cookies and tracking identifiers --------------------------------------------
inline constexpr wchar_t kServerCookiesXPath[] = L"/multipart/servercookies/cookie";
inline constexpr wchar_t kCookieKeyXPath[] = L"@key";
inline constexpr wchar_t kIbrTrackingIdXPath[] = L"/multipart/trackingids/@ibrtrackingid";
inline constexpr wchar_t kTrialTrackingIdXPath[] = L"/multipart/trackingids/@trialtrackingid";

// --- Tracking acknowledgements ---------------------------------------------------------
inline constexpr wchar_t kMessageTrackingStatusXPath[] =
    L"/multipart/response[@type=\"message_tracking\"]/@status";
inline constexpr wchar_t kFeatureUsageStatusXPath[] =
    L"/multipart/response[@type=\"feature_usage_track\"]/@status";

// --- HTTP --------------------------------------------------------------------------------
// The header of a redirect answer that names its target.
inline constexpr char kLocationHeaderName[] = "Location";

}  // namespace MRTTAV
