/*
 * Answers GET and HEAD of catalog content files. ServeContentFile rejects missing files with 404
 * and answers a conditional GET with 304. Otherwise it reads small files whole into the body, or
 * hands large files and deliberately truncated answers to StreamFile. StreamFile seeks one shared
 * ifstream to each offset the server asks for and reads at most 64 KiB per call.
 */
#include "tools/tavserver/content_files.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <utility>

#include "tav/platform/files.h"
#include "tools/tavserver/http_time.h"

namespace MRTTAV::tavserver {
namespace {

constexpr uint64_t kReadWholeLimit = 1 << 20;
constexpr size_t kStreamChunk = 64 * 1024;

const std::pair<const char*, const char*> kContentTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".xml", "text/xml; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".zip", "application/zip"},
};

// `stop_at` (0: none) ends the answer there, short of its announced size.
void StreamFile(const std::filesystem::path& file, uint64_t size, const std::string& type,
                httplib::Response& response, uint64_t stop_at = 0) {
  // The stream is held by shared_ptr, so it stays open as long as the provider lambda that
  // captures it.
  auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
  response.set_content_provider(
      size, type, [stream, stop_at](size_t offset, size_t length, httplib::DataSink& sink) {
        if (stop_at > 0 && offset >= stop_at) return false;
        // Clamps the read so no byte at or past stop_at is sent. For example, stop_at 100 with
        // offset 90 and length 64 sends 10 bytes, and the call at offset 100 returns false.
        if (stop_at > 0) length = std::min<size_t>(length, stop_at - offset);
        std::vector<char> buffer(std::min(length, kStreamChunk));
        stream->seekg(static_cast<std::streamoff>(offset));
        stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        std::streamsize got = stream->gcount();
        // A file that shrank under us ends the answer; the client sees it short.
        if (got <= 0) return false;
        sink.write(buffer.data(), static_cast<size_t>(got));
        return true;
      });
}

}  // namespace

std::string ContentTypeOf(const std::filesystem::path& file) {
  // extension() keeps the leading dot, as the table entries do. The case is folded so "PHOTO.JPG"
  // maps to image/jpeg.
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : kContentTypes) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

void ServeContentFile(const std::filesystem::path& file, const httplib::Request& request,
                      httplib::Response& response, uint64_t drop_after) {
  platform::FileInfo info;
  std::wstring path = platform::FromNativePath(file.string());
  // A path the catalog refused arrives empty and is answered like a missing file.
  if (file.empty() || !platform::GetFileInfo(path, &info) ||
      info.kind != platform::EntryKind::kFile) {
    response.status = 404;
    response.set_content("no such content file: " + request.path + "\n", "text/plain");
    return;
  }
  if (request.has_header("If-Modified-Since")) {
    std::optional<int64_t> since = ParseHttpDate(request.get_header_value("If-Modified-Since"));
    // Both times are whole seconds, so a file modified exactly at the client's date still counts
    // as unchanged.
    if (since && info.modified <= *since) {
      response.status = 304;
      response.set_header("Last-Modified", FormatHttpDate(info.modified));
      return;
    }
  }
  // The server applies a Range to the body and makes the answer 206 itself when
  // no status is set.
  if (request.ranges.empty()) response.status = 200;
  response.set_header("Last-Modified", FormatHttpDate(info.modified));
  std::string type = ContentTypeOf(file);
  // The drop applies only when no Range was asked and it would cut the file short. A drop_after at
  // or beyond the size serves the file normally.
  if (request.ranges.empty() && drop_after > 0 && drop_after < info.size) {
    StreamFile(file, info.size, type, response, drop_after);
    return;
  }
  // Above 1 MiB the body is streamed rather than held in memory.
  if (info.size > kReadWholeLimit) {
    StreamFile(file, info.size, type, response);
    return;
  }
  std::string bytes;
  if (!platform::ReadWholeFile(path, &bytes).ok()) {
    response.status = 500;
    response.set_content("cannot read content file: " + request.path + "\n", "text/plain");
    return;
  }
  // The type goes in a header because the body is assigned directly rather than through
  // set_content.
  response.body = std::move(bytes);
  response.set_header("Content-Type", type);
}

}  // namespace MRTTAV::tavserver
