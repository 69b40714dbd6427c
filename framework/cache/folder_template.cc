/*
 * Builds cache folder paths from "/"-separated templates. ExpandFolderTemplate replaces the tokens
 * and then checks the result part by part, returning empty when the part count changed or a part
 * is not a plain folder name; only a result that passes is joined under the root with AppendPath.
 * HasEmptyToken replaces each "<...>" span of a template on its own.
 */
#include "framework/cache/folder_template.h"

#include <vector>

namespace MRTTAV {
namespace {

// Always gives at least one part: "" gives one empty part, "a//b" gives three with an empty
// middle, and a trailing "/" gives an empty last part.
std::vector<WStringEx> SplitParts(const WStringEx& path) {
  std::vector<WStringEx> parts;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find(L'/', start);
    if (slash == std::wstring::npos) {
      parts.push_back(path.Mid(start));
      return parts;
    }
    parts.push_back(path.Mid(start, slash - start));
    start = slash + 1;
  }
}

// The longest name the file systems we store on take (ext4, xfs, btrfs, tmpfs),
// in bytes of UTF-8: a longer license would only fail later, at the first folder
// made, with the request sent already.
constexpr size_t kMaxFolderNameBytes = 255;

bool IsPlainFolderName(const WStringEx& part) {
  return !part.empty() && part != L"." && part != L".." &&
         part.find(L'\\') == std::wstring::npos && part.find(L'\0') == std::wstring::npos &&
         part.ToUtf8().size() <= kMaxFolderNameBytes;
}

}  // namespace

WStringEx AppendPath(const WStringEx& folder, const WStringEx& name) {
  if (name.empty()) return folder;
  if (folder.empty()) return name;
  size_t end = folder.size();
  while (end > 0 && folder[end - 1] == L'/') --end;
  size_t start = 0;
  while (start < name.size() && name[start] == L'/') ++start;
  return folder.Left(end) + L"/" + name.Mid(start);
}

WStringEx WithTrailingSlash(const WStringEx& folder) {
  if (folder.empty() || folder.back() == L'/') return folder;
  return folder + L"/";
}

WStringEx ExpandFolderTemplate(const WTokenReplacer& replacer, const WStringEx& root,
                               const WStringEx& relative_template) {
  const WStringEx relative = replacer.ReplaceTokens(relative_template);
  const std::vector<WStringEx> parts = SplitParts(relative);
  // A value containing "/" adds parts: "<License>/Cache" with license "a/b" splits into 3 parts
  // against 2, so it is refused.
  if (parts.size() != SplitParts(relative_template).size()) return WStringEx();
  for (const WStringEx& part : parts) {
    if (!IsPlainFolderName(part)) return WStringEx();
  }
  return AppendPath(root, relative);
}

bool HasEmptyToken(const WTokenReplacer& replacer, const WStringEx& relative_template) {
  for (size_t open = relative_template.find(L'<'); open != std::wstring::npos;
       open = relative_template.find(L'<', open + 1)) {
    const size_t close = relative_template.find(L'>', open);
    // An unclosed '<' ends the scan, so no later span is tried.
    if (close == std::wstring::npos) return false;
    // The span keeps its brackets, so the replacer sees a whole token such as "<License>".
    if (replacer.ReplaceTokens(relative_template.Mid(open, close - open + 1)).empty()) return true;
  }
  return false;
}

}  // namespace MRTTAV
