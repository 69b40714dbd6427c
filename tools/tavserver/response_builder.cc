/*
 * Builds the server's multipart XML answers by assembling message responses in a scratch Document
 * from the product view's catalog documents, post-processing them, and then building the tracking,
 * policy and cookie parts around them. AppendMessageResponse is the hub: it chooses a fault form,
 * a redirect list or the filtered catalog content. For content, it first attaches sha256 digests
 * through the hasher while download URLs are still server paths, and only then rewrites those URLs
 * against base. BuildMessageParts serializes the message responses alone, so BuildResponse can
 * splice one cached string into many answers. Redirect URLs built here lead to
 * BuildRedirectedResponse, which turns fault forms off so it never redirects again.
 */
#include "tools/tavserver/response_builder.h"

#include <cctype>
#include <charconv>

#include "tav/platform/text.h"
#include "tav/platform/xml_document.h"
#include "tools/tavserver/catalog_names.h"

namespace MRTTAV::tavserver {
namespace {

using platform::WideToUtf8;
using platform::xml::Document;
using platform::xml::Node;

// Body of an error-status response when the settings give no body text.
constexpr wchar_t kDefaultErrorText[] = L"The message server could not answer.";

// How one message response is to be built.
struct MessageResponseAsk {
  std::wstring type;
  // Written as the response version unless the settings override it; a redirect replaces it with 2
  // or 3, and that number travels into the redirect URLs.
  int version = 1;
  // Only update_only and changed_after are read when copying messages; update_only also travels
  // into redirect URLs.
  MessagesAsk filter;
  std::wstring license;  // who asked, for redirects
  std::wstring source;
  std::wstring language;
  bool fault_forms = true;  // redirect, missing status and error apply
};

// Creates the element in parent's own document and appends it; when parent has no owner document
// nothing is created and an empty Node is returned.
Node AppendElement(Node parent, std::wstring_view name) {
  Document* document = parent.OwnerDocument();
  return document ? parent.AppendChild(document->CreateElement(name)) : Node();
}

// Comma-joins ids with no spaces: {"a","b"} gives "a,b", and no ids give an empty string.
std::wstring JoinIds(const std::vector<std::wstring>& ids) {
  std::wstring joined;
  for (const std::wstring& id : ids) {
    if (!joined.empty()) joined += L',';
    joined += id;
  }
  return joined;
}

// A missing or non-numeric attribute, or one with trailing text such as "12x", gives 0, which
// never passes a changed_after filter above 0.
int64_t ModifiedTimestamp(const Node& message) {
  std::string text = WideToUtf8(message.GetAttribute(kModifiedTimestampAttribute));
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// With update_only set, only update-type messages pass; with changed_after above 0, a message must
// also be modified strictly after it, so with 100 a timestamp of 100 is dropped and 101 kept.
bool PassesFilter(const Node& message, const MessagesAsk& filter) {
  if (filter.update_only && message.GetAttribute(kTypeAttribute) != kUpdateMessageType) {
    return false;
  }
  return filter.changed_after <= 0 || ModifiedTimestamp(message) > filter.changed_after;
}

// A copy of the catalog's messages element below `parent`, filtered; an empty
// `messages` element when there is no document.
void AppendMessages(Node parent, const CatalogDocument* source, const MessagesAsk& filter) {
  if (source == nullptr) {
    AppendElement(parent, kMessagesElement);
    return;
  }
  // With no filter in force the root is deep-copied whole; otherwise it is rebuilt child by child.
  bool whole = !filter.update_only && filter.changed_after <= 0;
  // The copy is made inside the catalog document's Read callback, so it happens while that
  // document is held for reading.
  source->Read([&](const Document& catalog) {
    Node root = catalog.Root();
    if (whole) {
      parent.AppendChild(root);  // a node of another document is deep-copied
      return;
    }
    // The filtered copy keeps the root's name, its attributes and every non-message child; only
    // message elements are tested against the filter.
    Node copy = AppendElement(parent, root.Name());
    for (const Node& attribute : root.Attributes()) copy.AppendChild(attribute);
    for (const Node& child : root.Children()) {
      if (child.Name() == kMessageElement && !PassesFilter(child, filter)) continue;
      copy.AppendChild(child);
    }
  });
}

void AppendWorkflow(Node parent, const CatalogDocument& workflow) {
  // Deep-copies the workflow document's root below parent, unfiltered.
  workflow.Read([&](const Document& catalog) { parent.AppendChild(catalog.Root()); });
}

void AppendIdList(Node parent, std::wstring_view element, const std::vector<std::wstring>& ids) {
  // One element carrying all ids in a single comma-joined ids attribute.
  AppendElement(parent, element).SetAttribute(kIdsAttribute, JoinIds(ids));
}

void MakeUrlsAbsolute(Node subtree, std::wstring_view base) {
  for (Node url : subtree.SelectNodes(kDownloadUrlsXPath)) {
    std::wstring text = url.Text();
    if (text.rfind(L"//", 0) == 0) {
      url.SetText(L"http:" + text);
    } else if (text.rfind(L"/", 0) == 0) {
      url.SetText(std::wstring(base) + text);
    }
  }
}

// A download job's block in inline content ("dlx_params", on a detail page)
// names its files relative to its download_url: one that begins with "/" gets
// this server's address too, so that a catalog's update jobs work on any port.
void MakeJobUrlsAbsolute(Node subtree, std::wstring_view base) {
  // Only this exact spelling, with double quotes and no blanks around '=', is matched.
  const std::wstring relative = L"download_url=\"/";
  for (Node content : subtree.SelectNodes(kInlineContentXPath)) {
    std::wstring text = content.Text();
    // Texts without a download job block are left untouched.
    if (text.find(L"<dlx_params") == std::wstring::npos) continue;
    bool changed = false;
    for (size_t at = text.find(relative); at != std::wstring::npos;
         at = text.find(relative, at + relative.size())) {
      if (text.compare(at + relative.size(), 1, L"/") == 0) continue;  // "//host": left alone
      text.insert(at + relative.size() - 1, base);
      changed = true;
    }
    // The node is written back only when something changed.
    if (changed) content.SetText(text);
  }
}

// A URL on this server: "/path", not "//host/path".
bool IsServerPath(std::wstring_view url) {
  // So "/a" is a server path, while "//h", "/" and "" are not.
  return url.size() > 1 && url[0] == L'/' && url[1] != L'/';
}

// Must run before MakeUrlsAbsolute, which turns these paths into full URLs that IsServerPath
// rejects; an empty digest leaves the element as it was.
void AddDownloadHashes(Node subtree, const DownloadHasher& hasher) {
  for (Node download : subtree.SelectNodes(kListedDownloadsXPath)) {
    const std::wstring url = download.GetAttribute(kUrlAttribute);
    if (!IsServerPath(url)) continue;
    if (std::wstring digest = hasher(url); !digest.empty()) {
      download.SetAttribute(kSha256Attribute, digest);
    }
  }
}

// The "dlx_params" block of one inline content text with the "sha256" of each of
// its files this server serves; the text as it was when it has none or does not
// read as XML (the client then refuses it as it would have anyway).
std::wstring HashJobDownloads(const std::wstring& text, const DownloadHasher& hasher) {
  // Only the first dlx_params block of the text is examined.
  const std::wstring_view open = L"<dlx_params", close = L"</dlx_params>";
  const size_t begin = text.find(open);
  // end stays npos when either tag is missing, so both cases return the text unchanged.
  const size_t end = begin == std::wstring::npos ? begin : text.find(close, begin);
  if (end == std::wstring::npos) return text;
  const size_t length = end + close.size() - begin;
  Document block;
  // The block is parsed as a document of its own; a parse failure keeps the text as it was.
  if (!block.LoadXml(std::wstring_view(text).substr(begin, length)).ok()) return text;
  Node root = block.Root();
  // File urls in the block are relative to its download_url, which must itself be a server path
  // for any of them to be hashed.
  std::wstring base = root.GetAttribute(kDownloadUrlAttribute);
  if (!IsServerPath(base)) return text;
  // Ensures one separator between the two parts: base "/content/job" and url "a.cab" are hashed as
  // "/content/job/a.cab".
  if (base.back() != L'/') base += L'/';
  bool changed = false;
  for (Node download : root.SelectNodes(kJobDownloadsXPath)) {
    const std::wstring url = download.GetAttribute(kUrlAttribute);
    // Skipped: empty urls, full URLs with a scheme, and rooted paths, none of which are relative
    // to base.
    if (url.empty() || url.find(L"://") != std::wstring::npos || url[0] == L'/') continue;
    if (std::wstring digest = hasher(base + url); !digest.empty()) {
      download.SetAttribute(kSha256Attribute, digest);
      changed = true;
    }
  }
  if (!changed) return text;
  // Splices the reserialized block between the untouched text before and after it.
  return text.substr(0, begin) + root.Xml() + text.substr(end + close.size());
}

// Runs HashJobDownloads on every inline content text that holds a dlx_params block, and writes
// back only the texts that changed.
void AddJobHashes(Node subtree, const DownloadHasher& hasher) {
  for (Node content : subtree.SelectNodes(kInlineContentXPath)) {
    const std::wstring text = content.Text();
    if (text.find(L"<dlx_params") == std::wstring::npos) continue;
    std::wstring hashed = HashJobDownloads(text, hasher);
    if (hashed != text) content.SetText(hashed);
  }
}

// Lists one redirect per configured target, or, with none configured, one back to the asker's own
// license and source. Each URL carries the ask's type, language, version (already set to 2 or 3 by
// the caller) and update-only flag, so the redirected document answers the same ask.
void AppendRedirects(Node response, const MessageResponseAsk& ask, const ProductView& view,
                     std::wstring_view base) {
  Node redirects = AppendElement(response, kRedirectsElement);
  std::vector<ProductKey> targets = view.settings.redirect_targets;
  if (targets.empty()) targets.push_back({ask.license, ask.source});
  for (const ProductKey& target : targets) {
    RedirectedAsk redirected{ask.type,    target.license,           target.source,
                             ask.language, ask.version, ask.filter.update_only};
    Node redirect = AppendElement(redirects, kRedirectElement);
    redirect.SetAttribute(kUrlAttribute, RedirectedResponseUrl(base, redirected));
    // Only version-3 redirects also name the target's license and source as attributes.
    if (view.settings.redirect == RedirectMode::kVersion3) {
      redirect.SetAttribute(kLicenseIdAttribute, target.license);
      redirect.SetAttribute(kSourceIdAttribute, target.source);
    }
  }
}

void AppendMessageContent(Node response, const MessageResponseAsk& ask, const ProductView& view) {
  // Preload responses draw on the preload document instead of the messages document, and they end
  // after the workflow with no id lists.
  bool preload = ask.type == kPreloadMessagesType;
  const CatalogDocument* messages = preload ? view.preload.get() : view.messages.get();
  AppendMessages(response, messages, ask.filter);
  if (view.workflow) AppendWorkflow(response, *view.workflow);
  if (preload) return;
  std::vector<std::wstring> none;
  // The message list defaults to every id of the messages document, not only the messages left by
  // the filter; settings.message_list replaces it when set, and the empty vector stands in when
  // there is no document.
  const std::vector<std::wstring>& catalog_ids = view.messages ? view.messages->ids() : none;
  AppendIdList(response, kMessageListElement, view.settings.message_list.value_or(catalog_ids));
  // The workflow list appears when there is a workflow document or a setting supplies the list; it
  // defaults to the workflow document's ids, or none.
  if (view.workflow || view.settings.workflow_message_list) {
    const std::vector<std::wstring>& workflow_ids = view.workflow ? view.workflow->ids() : none;
    AppendIdList(response, kWorkflowMessageListElement,
                 view.settings.workflow_message_list.value_or(workflow_ids));
  }
}

// ask is taken by value because a redirect changes its version before the redirect URLs are built
// from it.
void AppendMessageResponse(Node root, MessageResponseAsk ask, const ProductView& view,
                           std::wstring_view base, const DownloadHasher& hasher) {
  const ProductSettings& settings = view.settings;
  // Redirects and faults are honoured only when fault_forms is set, so a redirected document,
  // which has fault_forms false, always carries content.
  bool redirect = ask.fault_forms && settings.redirect != RedirectMode::kNone;
  if (redirect) ask.version = settings.redirect == RedirectMode::kVersion2 ? 2 : 3;
  Node response = AppendElement(root, kResponseElement);
  response.SetAttribute(kTypeAttribute, ask.type);
  // A settings version string overrides the written version only with fault forms on; otherwise
  // the number in ask is written, which is 2 or 3 for redirects.
  response.SetAttribute(kVersionAttribute, ask.fault_forms && settings.version
                                               ? *settings.version
                                               : std::to_wstring(ask.version));
  FaultMode fault = ask.fault_forms ? settings.fault : FaultMode::kNone;
  // An error response holds the error status and a text (the settings body converted from UTF-8,
  // or the default) and no content.
  if (fault == FaultMode::kError) {
    response.SetAttribute(kStatusAttribute, kStatusError);
    std::wstring text = settings.body ? platform::Utf8ToWide(*settings.body) : kDefaultErrorText;
    response.SetText(text);
    return;
  }
  // The missing-status form omits only the status attribute; content or redirects still follow.
  if (fault != FaultMode::kMissingStatus) {
    response.SetAttribute(kStatusAttribute, redirect ? kStatusRedirect : kStatusOk);
  }
  if (redirect) {
    AppendRedirects(response, ask, view, base);
  } else {
    AppendMessageContent(response, ask, view);
    // Hashes go on first, while download URLs are still server paths the hasher understands; the
    // URL rewrite follows.
    if (hasher) {
      AddDownloadHashes(response, hasher);
      AddJobHashes(response, hasher);
    }
    MakeUrlsAbsolute(response, base);
    MakeJobUrlsAbsolute(response, base);
  }
}

// A bare response of the given type carrying only a status.
void AppendStatusResponse(Node root, std::wstring_view type, std::wstring_view status) {
  Node response = AppendElement(root, kResponseElement);
  response.SetAttribute(kTypeAttribute, type);
  response.SetAttribute(kStatusAttribute, status);
}

// One policy element per settings pair, in the settings' order; with no policies the
// messagepolicies element is empty.
void AppendPolicies(Node root, const ProductSettings& settings) {
  Node response = AppendElement(root, kResponseElement);
  response.SetAttribute(kTypeAttribute, kMessagePolicyType);
  response.SetAttribute(kStatusAttribute, kStatusOk);
  Node policies = AppendElement(response, kMessagePoliciesElement);
  for (const auto& [type, value] : settings.policies) {
    Node policy = AppendElement(policies, kPolicyElement);
    policy.SetAttribute(kTypeAttribute, type);
    policy.SetAttribute(kValueAttribute, value);
  }
}

void AppendCookiesAndTrackingIds(Node root, const ProductSettings& settings,
                                 const TextPairs& tracking_cookies) {
  // Settings cookies come first, minus any whose key a tracking cookie also uses, and the tracking
  // cookies follow: settings a=1, b=2 with tracking b=9 give a=1, b=9.
  TextPairs all;
  for (const auto& setting : settings.cookies) {
    bool replaced = false;
    for (const auto& tracking : tracking_cookies) replaced = replaced || tracking.first == setting.first;
    if (!replaced) all.push_back(setting);
  }
  all.insert(all.end(), tracking_cookies.begin(), tracking_cookies.end());
  // servercookies is left out entirely when there are no cookies, and trackingids likewise when
  // neither id is set.
  if (!all.empty()) {
    Node cookies = AppendElement(root, kServerCookiesElement);
    for (const auto& [key, value] : all) {
      Node cookie = AppendElement(cookies, kCookieElement);
      cookie.SetAttribute(kKeyAttribute, key);
      cookie.SetAttribute(kValueAttribute, value);
    }
  }
  if (settings.ibr_tracking_id || settings.trial_tracking_id) {
    Node ids = AppendElement(root, kTrackingIdsElement);
    if (settings.ibr_tracking_id) ids.SetAttribute(kIbrTrackingIdAttribute, *settings.ibr_tracking_id);
    if (settings.trial_tracking_id) {
      ids.SetAttribute(kTrialTrackingIdAttribute, *settings.trial_tracking_id);
    }
  }
}

Node NewMultipart(Document& document) {
  // Each document built here starts with an XML declaration and a multipart root.
  document.SetXmlDeclaration(true);
  return document.AppendChild(document.CreateElement(kMultipartElement));
}

// Percent-encodes the UTF-8 bytes of text with upper-case hex, keeping letters, digits and "-._~",
// so "a b&c" becomes "a%20b%26c".
std::wstring PercentEncoded(std::wstring_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::wstring encoded;
  for (unsigned char c : WideToUtf8(text)) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<wchar_t>(c);
    } else {
      encoded += {L'%', static_cast<wchar_t>(kHex[c >> 4]), static_cast<wchar_t>(kHex[c & 15])};
    }
  }
  return encoded;
}

}  // namespace

// Builds the messages response and then the preload response, each only when the request asks for
// it, and returns their serializations back to back with no XML declaration or multipart wrapper.
std::string BuildMessageParts(const ServerRequest& request, const ProductView& view,
                              std::wstring_view base, const DownloadHasher& hasher) {
  Document document;
  Node root = NewMultipart(document);
  // Each ask carries the request's license, source and language; the preload response gets a
  // default-constructed filter.
  auto message_ask = [&](std::wstring_view type, int version, const MessagesAsk& filter) {
    return MessageResponseAsk{std::wstring(type), version,          filter,
                              request.license,    request.source,   request.language};
  };
  if (request.messages) {
    AppendMessageResponse(
        root, message_ask(kMessagesType, request.messages->version, *request.messages), view, base,
        hasher);
  }
  if (request.preload_version) {
    AppendMessageResponse(root, message_ask(kPreloadMessagesType, *request.preload_version, {}),
                          view, base, hasher);
  }
  std::string parts;
  // Only the children are serialized, so the parts can be spliced into another multipart.
  for (const Node& response : root.Children()) parts += WideToUtf8(response.Xml());
  return parts;
}

std::string BuildResponse(const ServerRequest& request, const ProductView& view,
                          std::wstring_view base, const TrackingAnswer& tracking,
                          const DownloadHasher& hasher) {
  // The one-step form is the two-step form with freshly built message parts.
  return BuildResponse(request, view, tracking, BuildMessageParts(request, view, base, hasher));
}

std::string BuildResponse(const ServerRequest& request, const ProductView& view,
                          const TrackingAnswer& tracking, const std::string& message_parts) {
  Document document;
  Node root = NewMultipart(document);
  // Every tracking part asked for gets the same status from tracking.
  if (request.message_tracking) AppendStatusResponse(root, kMessageTrackingType, tracking.status);
  if (request.feature_usage) AppendStatusResponse(root, kFeatureUsageType, tracking.status);
  if (request.file_tracking) AppendStatusResponse(root, kFileTrackingType, tracking.status);
  if (request.message_policy) AppendPolicies(root, view.settings);
  AppendCookiesAndTrackingIds(root, view.settings, tracking.cookies);
  // The answer is serialized without message parts first; the parts are then spliced in as text.
  std::string answer = document.XmlUtf8();
  if (message_parts.empty()) return answer;
  // The message responses go first: a client reads an error text from the first.
  const std::string empty = "<multipart/>";
  const std::string open = "<multipart>";
  // A multipart with no other parts serializes self-closed, so it is replaced by an open and close
  // tag around the parts; otherwise the parts go right after the opening tag, ahead of the other
  // responses.
  if (size_t at = answer.find(empty); at != std::string::npos) {
    answer.replace(at, empty.size(), open + message_parts + "</multipart>");
  } else if (size_t at = answer.find(open); at != std::string::npos) {
    answer.insert(at + open.size(), message_parts);
  }
  return answer;
}

std::string BuildRedirectedResponse(const RedirectedAsk& ask, const ProductView& view,
                                    std::wstring_view base, const DownloadHasher& hasher) {
  Document document;
  Node root = NewMultipart(document);
  MessagesAsk filter;
  // The filter carries only the version and the update-only flag from the URL.
  filter.version = ask.version;
  filter.update_only = ask.update_only;
  MessageResponseAsk message{ask.type, ask.version, filter, ask.license, ask.source, ask.language};
  // With fault forms off, the redirected document gets no redirect, error or missing-status form,
  // so redirects cannot loop.
  message.fault_forms = false;
  AppendMessageResponse(root, message, view, base, hasher);
  return document.XmlUtf8();
}

std::wstring RedirectedResponseUrl(std::wstring_view base, const RedirectedAsk& ask) {
  // Type, license, source and language are percent-encoded; the version is a plain number, and
  // update-only asks add the update message type.
  std::wstring url = std::wstring(base) + platform::Utf8ToWide(kResponsesPathPrefix) +
                     PercentEncoded(ask.type) + L".xml?";
  url += platform::Utf8ToWide(kLicenseParameter) + L"=" + PercentEncoded(ask.license);
  url += L"&" + platform::Utf8ToWide(kSourceParameter) + L"=" + PercentEncoded(ask.source);
  url += L"&" + platform::Utf8ToWide(kLanguageParameter) + L"=" + PercentEncoded(ask.language);
  url += L"&" + platform::Utf8ToWide(kVersionParameter) + L"=" + std::to_wstring(ask.version);
  if (ask.update_only) {
    url += L"&" + platform::Utf8ToWide(kMessageTypeParameter) + L"=" + kUpdateMessageType;
  }
  return url;
}

}  // namespace MRTTAV::tavserver
