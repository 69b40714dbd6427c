// Loading, saving and small node helpers for the framework's XML documents.
#include "framework/cache/xml_helpers.h"

#include <functional>
#include <new>

#include "tav/folders.h"
#include "tav/logger.h"
#include "tav/platform/files.h"

namespace MRTTAV {

CMsgStatus LoadXmlFile(XmlDocument& document, const WStringEx& path) {
  // With the document reset first, a missing file, which LoadXmlIntoDocument leaves untouched,
  // still gives an empty document.
  document = XmlDocument();
  return LoadXmlIntoDocument(document, path);
}

namespace {

// Loads `path` by `load`, logging a missing file and one that does not load.
CMsgStatus LoadLogged(const WStringEx& path, const std::function<bool()>& load) {
  // Checked before `load`, so `load` never runs for a missing path and the caller's document stays
  // as it was.
  if (!FileExists(path)) {
    CTAVLogger::Log(WStringEx::Format(kXmlFileNotFoundLog, path), 0);
    return CMsgStatus(CMsgStatus::kInvalidXml);
  }
  if (!load()) {
    CTAVLogger::Log(WStringEx::Format(kInvalidXmlFileLog, path), 0);
    return CMsgStatus(CMsgStatus::kInvalidXml);
  }
  return CMsgStatus(CMsgStatus::kSuccess);
}

}  // namespace

CMsgStatus LoadXmlIntoDocument(XmlDocument& document, const WStringEx& path) {
  return LoadLogged(path, [&] { return document.LoadFile(path).ok(); });
}

CMsgStatus LoadXmlSkeleton(XmlDocument& skeleton, const WStringEx& path,
                           std::wstring_view container, std::wstring_view child,
                           platform::xml::StreamedChildren& found, std::wstring_view noted) {
  skeleton = XmlDocument();
  CMsgStatus status = LoadLogged(path, [&] {
    return platform::xml::LoadSkeleton(path, container, child, skeleton, found, noted).ok();
  });
  // Emptied on failure so that no partly built skeleton reaches the caller.
  if (!status.IsSuccess()) skeleton = XmlDocument();
  return status;
}

void ClearReadOnlyAttribute(const WStringEx& path) {
  platform::FileInfo info;
  // The read-only flag is cleared only when the file exists, its information can be read and the
  // flag is set.
  if (FileExists(path) && platform::GetFileInfo(path, &info) && info.read_only) {
    platform::ClearReadOnly(path);
  }
}

CMsgStatus SaveFailureStatus(const platform::Status& disk_failure) {
  // An ok status after a failed save means the disk gave no reason. That gives code 4, without a
  // log line.
  if (disk_failure.ok()) return CMsgStatus(CMsgStatus::kInvalidXml);
  const WStringEx reason = WStringEx::FromUtf8(disk_failure.message());
  CTAVLogger::Log(WStringEx(kFileNotWrittenLog) + reason, 0);
  return CMsgStatus(CMsgStatus::kExtractionFailed, reason);
}

CMsgStatus SaveXmlDocument(const XmlDocument& document, const WStringEx& path) {
  ClearReadOnlyAttribute(path);
  platform::Status disk_failure;
  if (document.Save(path, &disk_failure)) return CMsgStatus(CMsgStatus::kSuccess);
  return SaveFailureStatus(disk_failure);
}

bool MakeNodeDocument(XmlNode node, XmlDocument& document, bool move) {
  document = XmlDocument();
  // The declaration is appended before the root, so it stays the document's first child.
  document.AppendChild(
      document.CreateProcessingInstruction(kXmlDeclarationTarget, kXmlDeclarationData));
  XmlNode root = node;
  // Only elements are adopted. When AdoptNode gives null, `root` stays the original node and is
  // appended as it is.
  if (move && node.Type() == platform::xml::NodeType::kElement) {
    if (XmlNode moved = document.AdoptNode(node)) root = moved;
  }
  // A node that cannot be a root makes AppendChild return null, which gives false here and code 5
  // in SaveNodeAsDocument.
  return static_cast<bool>(document.AppendChild(root));
}

CMsgStatus SaveNodeAsDocument(XmlNode node, const WStringEx& path, XmlDocument& document,
                              bool move) {
  // A null node gives an empty document and success, and no file is written.
  if (!node) {
    document = XmlDocument();
    return CMsgStatus(CMsgStatus::kSuccess);
  }
  if (!MakeNodeDocument(node, document, move)) return CMsgStatus(CMsgStatus::kExtractionFailed);
  return SaveXmlDocument(document, path);
}

WStringEx GetNodeText(XmlNode node, const WStringEx& xpath) {
  return node.SelectSingleNode(xpath).Text();
}

bool SetNodeText(XmlNode node, const WStringEx& xpath, const WStringEx& text) {
  XmlNode target = node.SelectSingleNode(xpath);
  return target && target.SetText(text);
}

int SplitString(const WStringEx& text, wchar_t delimiter, WStringList& list) {
  try {
    int count = 0;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find(delimiter, start);
      if (end == WStringEx::npos) end = text.size();
      // Skips empty pieces. For "a,,b" with ',', the pieces are "a" (0..1), nothing (2..2) and "b"
      // (3..4), so the count is 2.
      if (end > start) {
        list.push_back(text.Mid(start, end - start).Trimmed());
        ++count;
      }
      // Moving past the delimiter means a trailing delimiter ends the loop without an empty piece.
      start = end + 1;
    }
    return count;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace MRTTAV
