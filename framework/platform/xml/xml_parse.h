// The parser side of the XML layer: one-time set-up, error capture, text
// conversion, reading files and parsing text with the safety settings every
// document gets.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <string>
#include <string_view>

#include "tav/platform/xml_document.h"

namespace MRTTAV::platform::xml {

// Sets libxml2 up once per process (thread-safe): parser globals and an
// external-entity loader that only opens local files.
void EnsureInitialized();

// A failure of libxml2 as the layer hands it on: the status (its code says what kind
// of failure, its message is libxml2's, without the trailing line feed) and where
// libxml2 placed it. Ok when there was none.
struct ParseFailure {
  Status status;
  ParseDiagnostic where;

  bool ok() const { return status.ok(); }
};

// Collects the first error libxml2 reports on this thread while it lives, and
// keeps libxml2 from printing anything. Restores the previous handlers.
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  bool has_error() const { return !first_.ok(); }
  const ParseFailure& first() const { return first_; }
  // The handler and its context, for libxml2 objects that take their own.
  static void OnError(void* capture, xmlErrorPtr error);

 private:
  ParseFailure first_;
  xmlStructuredErrorFunc previous_structured_;
  void* previous_structured_context_;
  xmlGenericErrorFunc previous_generic_;
  void* previous_generic_context_;
};

std::string ToUtf8(std::wstring_view text);
// Text for a node's content: characters XML 1.0 does not allow become U+FFFD.
std::string ToXmlText(std::wstring_view text);
std::wstring FromUtf8(const xmlChar* text);  // empty for null
// libxml2's error `code` with `reason`: kCorrupt, or kNoSpace for want of memory.
ParseFailure MakeError(int code, std::string reason);

// Parses a complete text with the layer's safe options. `url` names the text
// (its base URI; may be null); a non-null `encoding` overrides any encoding the
// text declares. Null with `error` set on failure.
xmlDocPtr ParseMemory(std::string_view bytes, const char* url, const char* encoding,
                      ParseFailure& error);
// Handlers a parse adds to the layer's own: `install` wraps entries of the
// parser's handler table (keeping the ones it replaces in `state`); the wrapped
// handlers find `state` again through ParseFilterState(their context).
struct ParseFilter {
  void* state;
  void (*install)(xmlSAXHandler* sax, void* state);
};
void* ParseFilterState(void* context);
// For a filter that keeps elements from the tree: false, and the parse fails, when
// the element starting now lies deeper than documents may nest.
bool WithinDepth(void* context);

// Parses a regular file as ParseMemory does, reading it piece by piece; `path` is
// the on-disk form (NativePath), empty for a path no file can have.
// `has_declaration` tells whether the file starts with an XML declaration. Null
// with `error` set when the file cannot be read (a device or a pipe is refused; the
// code is the system's, kNotFound for a missing file) or parsed.
xmlDocPtr ParseFile(const std::string& path, bool* has_declaration, ParseFailure& error,
                    const ParseFilter* filter = nullptr);
// Whether the text (UTF-8 or UTF-16, with or without byte-order mark) starts
// with an XML declaration.
bool StartsWithXmlDeclaration(std::string_view bytes);

}  // namespace MRTTAV::platform::xml
