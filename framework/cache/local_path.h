// Local paths named by the message server (`localpath` attributes of content and
// downloads): where inside a cache sub-folder a file lives.
//
// A server writes them with "\" or "/" between the parts; both stand for "/"
// here. A path that would leave its folder is refused: an absolute one (a leading
// separator, or a drive such as "C:"), or one with a ".." part. Stored documents
// and responses are data from the network, so nothing they name may reach a file
// outside the folder the framework gave them.
#pragma once

#include "tav/wstring_ex.h"

namespace MRTTAV {

// The local path with every "\" turned into "/".
WStringEx NormalizeLocalPath(const WStringEx& local_path);

// True when the local path stays inside any folder it is appended to: not
// absolute, no ".." part (after NormalizeLocalPath). An empty path stays inside.
bool IsContainedLocalPath(const WStringEx& local_path);

// `folder` and the normalized local path with exactly one "/" between them (the
// folder alone for an empty local path). False, and `path` empty, when the local
// path would leave the folder, and for an empty folder: a path relative to the
// working folder is never one of the cache's.
bool JoinLocalPath(const WStringEx& folder, const WStringEx& local_path, WStringEx& path);

}  // namespace MRTTAV
