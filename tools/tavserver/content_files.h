// Serving the catalog's content files over GET, with the conditional GET that
// clients use to fetch a file only when it changed.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <string>

namespace MRTTAV::tavserver {

// Answers a GET or HEAD of `file` (a path the catalog resolved; empty when the
// request path was unsafe):
// - 404 with a reason when it is empty, missing or not a regular file;
// - 304 without a body when the request's If-Modified-Since (read leniently) is a
//   date at or after the file's modification time (whole seconds);
// - otherwise 200 with the bytes, a Content-Type from the file's extension and a
//   Last-Modified of its modification time. Files up to 1 MiB are read whole;
//   larger ones are streamed from the file.
// A request with a Range header gets 206 and the bytes asked for (416 when they
// lie past the end). With `drop_after` > 0 an answer without Range announces the
// whole file but sends only that many bytes, then drops the connection.
void ServeContentFile(const std::filesystem::path& file, const httplib::Request& request,
                      httplib::Response& response, uint64_t drop_after = 0);

// The Content-Type for a file name, by its extension ignoring case;
// "application/octet-stream" for an unknown one.
std::string ContentTypeOf(const std::filesystem::path& file);

}  // namespace MRTTAV::tavserver
