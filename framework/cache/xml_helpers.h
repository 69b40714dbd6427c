// How the framework loads and saves its XML documents, two node-text shortcuts
// and id-list splitting. The schema validation of server responses and workflow
// definitions is xml_validation.h.
//
// Documents are platform::xml::Document values (aliased XmlDocument here). Every
// document answers XPath queries with the prefixes dm and wm of the message
// formats; names without a prefix select elements in no namespace, which is
// where message elements live (see tav/platform/xml_document.h). The default
// namespace binding of the message documents' selection namespaces is therefore
// not applied: it would make unprefixed names miss every message element.
//
// Results follow the framework's conventions: CMsgStatus codes 0 (success),
// 3, 4 and 5, a bool or an empty text. Nothing throws. The functions hold no
// state; a document is used by one thread at a time.
#pragma once

#include "tav/platform/xml_document.h"
#include "tav/platform/xml_stream.h"
#include "tav/msg_status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

using XmlDocument = platform::xml::Document;
using XmlNode = platform::xml::Node;
using XmlNodeList = platform::xml::NodeList;

// The XML declaration of documents the framework creates, as the data of a
// processing instruction "xml".
inline constexpr wchar_t kXmlDeclarationTarget[] = L"xml";
inline constexpr wchar_t kXmlDeclarationData[] = L"version=\"1.0\" encoding=\"utf-8\" ";

// Log lines (level 0) and status details.
inline constexpr wchar_t kXmlFileNotFoundLog[] = L"Error, XML file could not be found: %s";
inline constexpr wchar_t kInvalidXmlFileLog[] = L"Error, invalid XML file: %s";
inline constexpr wchar_t kCouldNotCreateDocumentDetail[] = L"could not create MSXML document";
// A file of the cache that could not be written: the system's reason follows
// ("write /a/.Messages.xml.Xy12: No space left on device").
inline constexpr wchar_t kFileNotWrittenLog[] = L"Error, file could not be written: ";

// Replaces `document` with a new one and loads the file into it, as
// LoadXmlIntoDocument. On failure `document` is empty.
CMsgStatus LoadXmlFile(XmlDocument& document, const WStringEx& path);
// A missing file (FileExists) logs kXmlFileNotFoundLog and gives code 4, leaving
// the document as it was; a file that does not parse logs kInvalidXmlFileLog and
// gives code 4 with the document empty. Both with an empty detail.
CMsgStatus LoadXmlIntoDocument(XmlDocument& document, const WStringEx& path);
// `skeleton` becomes the file's skeleton (platform::xml::LoadSkeleton: the
// `child` elements of `container` left in the file, `noted` noted of each), with
// LoadXmlFile's log lines and statuses. On failure `skeleton` is empty.
CMsgStatus LoadXmlSkeleton(XmlDocument& skeleton, const WStringEx& path,
                           std::wstring_view container, std::wstring_view child,
                           platform::xml::StreamedChildren& found, std::wstring_view noted = {});
// Clears the read-only attribute of an existing file, so that it can be replaced.
void ClearReadOnlyAttribute(const WStringEx& path);
// Clears the read-only attribute of an existing file (and nothing else about
// it), then saves the document over it, replacing the file whole. When the disk
// refuses the file (full, too long a name, no permission): logged
// (kFileNotWrittenLog and the reason) and code 5 with the reason as the detail,
// since a failure to store is no fault of the document; code 4 (empty detail)
// when the document cannot be written out at all.
CMsgStatus SaveXmlDocument(const XmlDocument& document, const WStringEx& path);
// The status of a save that failed: code 5 with `disk_failure` as the detail
// (logged as SaveXmlDocument logs it) when the disk refused the file, else code 4.
CMsgStatus SaveFailureStatus(const platform::Status& disk_failure);
// `document` becomes a new document with the XML declaration and a deep copy of
// `node` as its root, saved to `path` (SaveXmlDocument's status). A null node
// gives 0 and writes nothing; a node that cannot be a root element (an
// attribute, a text) gives code 5. With `move`, an element leaves its own
// document for the new one instead of being copied (copied when it cannot
// move), so that a large one is never held twice.
CMsgStatus SaveNodeAsDocument(XmlNode node, const WStringEx& path, XmlDocument& document,
                              bool move = false);
// The same document made and not saved; false when `node` cannot be its root.
bool MakeNodeDocument(XmlNode node, XmlDocument& document, bool move);

// The text of the first node `xpath` selects from `node`; empty when none.
WStringEx GetNodeText(XmlNode node, const WStringEx& xpath);
// Sets the text of the first node `xpath` selects from `node`; false when none.
bool SetNodeText(XmlNode node, const WStringEx& xpath, const WStringEx& text);

// Cuts `text` at every `delimiter` (a run of delimiters gives no empty piece),
// trims white space from both ends of each piece and appends the pieces to
// `list`. Returns their count, or -1 when memory runs out. A piece of white
// space only is appended as an empty text.
int SplitString(const WStringEx& text, wchar_t delimiter, WStringList& list);

}  // namespace MRTTAV
