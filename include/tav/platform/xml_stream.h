// Documents too large to hold as one tree: the many children of one kind of
// element (the messages of a response) are left out of the tree on load and read
// again from the file one at a time while the document is saved.
//
//   platform::xml::StreamedChildren found;
//   Document skeleton;
//   if (!LoadSkeleton(response_path, L"messages", L"message", skeleton, found).ok()) ...
//   ... work on the skeleton, then save a part of it with the children back:
//   SaveRestoringChildren(part, path, response_path, L"messages", L"message",
//                         [](Node child, size_t ordinal) { return ChildAction::kWrite; });
//
// The children left out are the elements named `child` (no namespace) whose
// parent is an element named `container` (no namespace), outside any such child.
// Each run of them (siblings with nothing else between) leaves one element
// kStreamedPlaceholder (no namespace) where it stood; the download entries of the
// run's children (each `download` element in a `downloads` element) are built
// into it, in a `downloads` element of its own, in document order, so that a walk
// of the skeleton meets them where a walk of the whole document would. Parsing is as safe as
// Document::LoadFile's, and LoadSkeleton reads the whole file, so a file that is
// not well-formed fails there, before anything is written. Nothing here throws
// (allocation failures aside) or prints.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tav/platform/xml_document.h"

namespace MRTTAV::platform::xml {

inline constexpr wchar_t kStreamedPlaceholder[] = L"tav-streamed";

// What LoadSkeleton saw of the children it left out.
struct StreamedChildren {
  // Each one's `id` attribute in document order (empty when it has none).
  std::vector<std::wstring> ids;
  // Each one's value of the attribute LoadSkeleton was asked to note, in
  // document order (empty when it has none); empty when none was asked.
  std::vector<std::wstring> noted;
  // Whether each of them is self-contained: no namespaced element or attribute,
  // no `child` in a `container`, no `id` that needs entity decoding, no document
  // type. Only then do the children read again match
  // what a full load would have in its tree, with the ids above (and the noted
  // values, which must not need entity decoding either).
  bool plain = true;
  // Whether any of them holds, at any depth, an element named `child` or
  // `container`: a search of the whole document would then meet elements the
  // skeleton does not show.
  bool nested = false;
};

// Loads `path` as Document::LoadFile does, without the children described above.
// `noted` names an attribute (no namespace) whose value each child left out
// reports in `found.noted`; empty: none.
Status LoadSkeleton(std::wstring_view path, std::wstring_view container, std::wstring_view child,
                    Document& skeleton, StreamedChildren& found, std::wstring_view noted = {});

enum class ChildAction { kSkip, kWrite, kFail };

// Empties the placeholders of `document` (their download entries go), then saves
// it as Document::Save does, with each placeholder at depth one
// (a child of its root) replaced by the children of its run, read again from
// `source` (the file LoadSkeleton read) in document order and written indented
// as Save indents them. `visit` sees each child first (`ordinal` counts them from
// 0): it may change it and decides whether it is written. A child is a deep copy
// in a scratch document, the only child of a copy of its container without
// attributes; it and everything made from it are freed after the visit. When no
// child is written the document is saved without its placeholders. A child
// for which `wanted` (when given) answers false is skipped without being built
// or visited. `before_replace`, when given, runs once the new text is on disk,
// just before it replaces the file at `path`: what the document refers to can be
// finished meanwhile. False when `source` cannot be parsed again, `visit` fails,
// `before_replace` gives false or the file cannot be written; the file at `path`
// is then as it was. `disk_failure` (when given) gets the system's reason when the
// file could not be written, and stays ok for every other failure.
bool SaveRestoringChildren(Document& document, std::wstring_view path,
                           std::wstring_view source, std::wstring_view container,
                           std::wstring_view child,
                           const std::function<ChildAction(Node child, size_t ordinal)>& visit,
                           const std::function<bool(size_t ordinal)>& wanted = nullptr,
                           const std::function<bool()>& before_replace = nullptr,
                           Status* disk_failure = nullptr);

}  // namespace MRTTAV::platform::xml
