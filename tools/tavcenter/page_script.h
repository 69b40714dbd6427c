// The script of ours every served HTML page gets: it defines window.external with
// exactly the bridge's method table, each method a synchronous call to the
// bridge endpoint (bridge_endpoint.h), as page script expects of a host object.
#pragma once

#include <string>

namespace MRTTAV::tavcenter {

// The path, below the secret, the script is also served at, for a page that
// wants to name it.
inline constexpr char kPageScriptPath[] = "tav/external.js";

// The script's text. Its window is the page's "tavwnd" query parameter, else its
// parent frame's window (a frame of one of our pages), else "page".
std::string PageScript(const std::string& secret);

// The script inline, "<script>...</script>": inline, a page waits for no second
// request before its own script runs (most of the time the message centre took
// to open went to fetching it).
std::string PageScriptTag(const std::string& secret);

// `html` with `tag` as the first thing of its head (or of the document, when it
// has no head), so that it runs before any script of the page.
std::string InjectPageScript(const std::string& html, const std::string& tag);

}  // namespace MRTTAV::tavcenter
