// Folder paths built from templates whose tokens name the product: joining path
// parts, and expanding a template so that no token value can move the folder out
// of the tree the template names.
//
// Paths use "/" separators. Nothing here touches the file system, logs or throws
// (apart from std::bad_alloc when memory runs out).
#pragma once

#include "framework/tokens/token_replacer.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// `folder` and `name` joined with exactly one "/" between them (slashes at the end
// of `folder` and at the start of `name` are not doubled). An empty `name` gives
// `folder`; an empty `folder` gives `name` as it is.
WStringEx AppendPath(const WStringEx& folder, const WStringEx& name);

// `folder` ending with one "/"; an empty folder stays empty.
WStringEx WithTrailingSlash(const WStringEx& folder);

// `root` joined with `relative_template` after its tokens were replaced by
// `replacer`. The result is refused (empty) when a token value changed the
// template's folder structure: when the replaced text has another number of "/"
// separated parts than the template, or a part that is empty, "." or "..", holds
// a "\" (a separator on the system the values come from) or is longer than a file
// name may be (255 bytes of UTF-8). So a license
// such as "../../x" can never name a folder outside the one the template
// describes. The root is a real folder, not a template: its text is not scanned
// for tokens.
WStringEx ExpandFolderTemplate(const WTokenReplacer& replacer, const WStringEx& root,
                               const WStringEx& relative_template);

// Whether a token of `relative_template` ("<License>", ...) has an empty value
// now, so that a folder would be named after nothing ("<License>_<SourceID>"
// gives "_" without license and source). Every "<" up to the next ">" is tried
// on its own; a name that is not a token never counts.
bool HasEmptyToken(const WTokenReplacer& replacer, const WStringEx& relative_template);

}  // namespace MRTTAV
