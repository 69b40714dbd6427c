// The copy of a retrieved language folder into the folder named by -d.
#pragma once

#include "tav/platform/status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

// `destination` + "/" + `language` (trailing "/" of the destination dropped).
WStringEx DestinationLanguageFolder(const WStringEx& destination, const WStringEx& language);

// Replaces DestinationLanguageFolder(destination, language) with a copy of the
// whole content of `folder`: the target is deleted (files an earlier copy left
// there go), then `folder` is copied into it (CopyFolder: folders created, files
// overwritten). Refused, with nothing deleted, when the language is no single
// folder name (empty, ".", "..", or with a "/": the target would not be a
// sub-folder of the destination), when `folder` does not exist, or when the
// target and `folder` are the same folder or one lies inside the other (the
// deletion would take the messages with it). An error that says why when refused
// or when the copy did not complete.
platform::Status CopyToDestination(const WStringEx& folder, const WStringEx& destination,
                                   const WStringEx& language);

}  // namespace MRTTAV
