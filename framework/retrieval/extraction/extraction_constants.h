// The extractor's fixed values: how deep redirected responses may nest, what it
// writes for an update-only request, and the texts of its status details and log
// lines. What it reads from a response and the files it writes are the vocabulary
// of framework/names.
#pragma once

namespace MRTTAV {

// Redirected responses nest at most this deep; a redirect found in a response
// at this depth fails the handling.
inline constexpr int kMaxRedirectDepth = 4;

// The timestamp of a message stored by an update-only request.
inline constexpr wchar_t kUpdateModeTimestamp[] = L"0";

// Status details.
inline constexpr wchar_t kVersionDetail[] = L"response version: %d";
inline constexpr wchar_t kStatusMissingDetail[] =
    L"Status attribute not present in the message response";
inline constexpr wchar_t kNoMessagesDetail[] = L"No Messages in the response";
inline constexpr wchar_t kUnknownErrorDetail[] = L"Unknown Error";
inline constexpr wchar_t kRedirectNotFoundDetail[] = L"URL redirect was not found";
inline constexpr wchar_t kRedirectTooDeepDetail[] =
    L"Redirected responses nested more than %d deep";
inline constexpr wchar_t kNoStorageDetail[] = L"No message storage to extract into";
inline constexpr wchar_t kNoCacheFolderDetail[] = L"No message cache folder for the product";

// Logged at level 0 when a server-given local path would leave its folder; the
// content or download is skipped, the rest of the response is stored.
// A listed download that a signed answer gave no valid "sha256": not fetched.
inline constexpr wchar_t kUnsignedDownloadLog[] =
    L"Download without a signed hash refused URL: ";
inline constexpr wchar_t kRefusedLocalPathLog[] =
    L"Error, local path outside the message folder refused: %s";

}  // namespace MRTTAV
