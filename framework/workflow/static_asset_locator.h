// CStaticAssetLocator: the static files a workflow message document brings
// along (the wizard's container page, its style sheet and script, the workflow
// definition), by name.
//
// Built from the download elements "//wm:workflowmessages/downloads/download" of
// a workflow message document: each one's "name" (looked up ignoring case) and
// "localpath" (relative to the document's folder, "\" turned into "/"). Elements
// without a name or a local path are not assets; of two with the same name the
// later one counts. A local path that would leave the folder (absolute, or with a
// ".." part) resolves to no file.
//
// Not thread-safe; the owner guards it.
#pragma once

#include <map>

#include "framework/cache/xml_helpers.h"
#include "tav/wstring_ex.h"
#include "framework/names/response_xpaths.h"

namespace MRTTAV {

// The framework's own static assets, which every workflow needs.
inline constexpr const wchar_t* kFrameworkAssets[] = {kContainerAsset, kHubCssAsset, kHubJsAsset,
                                                      kWorkflowDefAsset};

class CStaticAssetLocator {
 public:
  // Replaces what the locator held with the assets of `document`; true when it
  // lists at least one.
  bool Build(const XmlDocument& document);
  bool IsEmpty() const { return assets_.empty(); }

  // The asset's local path as listed (with "/" separators); empty when unknown.
  WStringEx GetRelativePath(const WStringEx& name) const;
  // `folder` joined with the asset's local path; empty when the asset is unknown
  // or its path would leave the folder.
  WStringEx GetAssetPath(const WStringEx& folder, const WStringEx& name) const;
  // True when each of the four framework assets is listed and exists as a file
  // below `folder`.
  bool FrameworkAssetsPresent(const WStringEx& folder) const;

 private:
  std::map<WStringEx, WStringEx> assets_;  // lowercased name -> local path
};

}  // namespace MRTTAV
