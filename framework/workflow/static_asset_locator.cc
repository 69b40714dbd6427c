/*
 * Maps lowercased asset names to normalized local paths read from a workflow message document, and
 * joins them with a folder on lookup.
 */
#include "framework/workflow/static_asset_locator.h"

#include "tav/folders.h"
#include "framework/cache/local_path.h"
#include "framework/names/response_xpaths.h"

namespace MRTTAV {

bool CStaticAssetLocator::Build(const XmlDocument& document) {
  // Clearing first means a document without download elements leaves the locator empty.
  assets_.clear();
  for (XmlNode download : document.SelectNodes(kStaticAssetsXPath)) {
    const WStringEx name = WStringEx(download.GetAttribute(kAssetNameAttribute)).Lower();
    const WStringEx local_path = download.GetAttribute(kLocalPathAttribute);
    if (name.empty() || local_path.empty()) continue;
    assets_[name] = NormalizeLocalPath(local_path);
  }
  return !assets_.empty();
}

WStringEx CStaticAssetLocator::GetRelativePath(const WStringEx& name) const {
  // Lowercasing here matches the keys lowered in Build, so "Hub.CSS" finds "hub.css".
  auto it = assets_.find(name.Lower());
  return it == assets_.end() ? WStringEx() : it->second;
}

WStringEx CStaticAssetLocator::GetAssetPath(const WStringEx& folder, const WStringEx& name) const {
  const WStringEx relative = GetRelativePath(name);
  WStringEx path;
  if (!relative.empty()) JoinLocalPath(folder, relative, path);
  return path;
}

bool CStaticAssetLocator::FrameworkAssetsPresent(const WStringEx& folder) const {
  for (const wchar_t* asset : kFrameworkAssets) {
    const WStringEx path = GetAssetPath(folder, asset);
    // The check stops at the first asset that is unlisted, would leave the folder or is not on
    // disk.
    if (path.empty() || !FileExists(path)) return false;
  }
  return true;
}

}  // namespace MRTTAV
