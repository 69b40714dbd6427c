// A look over a whole catalog for what its authors most likely got wrong, so
// that tavserver can say so when it starts instead of answering oddly later.
#pragma once

#include <string>
#include <vector>

#include "tools/tavserver/catalog.h"

namespace MRTTAV::tavserver {

// One line per problem, each starting with the catalog-relative file or folder
// it concerns; empty for a sound catalog (and for an empty one). Looks for:
// settings that cannot be used or are unknown, a default_product that is not a
// product folder, product folders not named <license>_<source> or without a
// language folder, language folders without messages.xml, documents that do not
// load, messages without an id or with an id used twice, downloads without a url
// or localpath, server-relative download URLs under /content/ whose file is
// missing, content whose localpath leaves the cache folder, and content with a
// localpath but neither inline text nor a download of that localpath.
std::vector<std::string> CheckCatalog(Catalog& catalog);

}  // namespace MRTTAV::tavserver
