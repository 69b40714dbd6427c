#include "framework/platform/xml/xml_parse.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <system_error>

#include <libxml/entities.h>
#include <libxml/parserInternals.h>

#include "framework/platform/errors.h"
#include "tav/platform/text.h"

namespace MRTTAV::platform::xml {
namespace {

xmlExternalEntityLoader g_default_loader = nullptr;

bool IsLocalLocation(const char* url) {
  if (url == nullptr) return false;
  const char* colon = std::strchr(url, ':');
  if (colon == nullptr) return true;  // a plain path
  // A scheme is letters, digits, '+', '-', '.' before the colon; anything else
  // before it (a slash, say) makes the text a path.
  for (const char* p = url; p < colon; ++p) {
    const char c = *p;
    const bool scheme_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!scheme_char) return true;
  }
  return colon - url == 4 && strncasecmp(url, "file", 4) == 0;
}

// libxml2 asks this for every file it opens by name on its own: schema
// includes and imports, and external entities were it ever to load one. Only
// local files are given; nothing here ever goes to the network.
xmlParserInputPtr LocalOnlyLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  if (!IsLocalLocation(url)) return nullptr;
  return g_default_loader(url, id, ctxt);
}

// Entity declarations are dropped as they are parsed, so a reference to any
// entity other than the predefined ones is an undeclared entity and the
// document fails: no expansion bombs, no external entities.
void IgnoreEntityDecl(void*, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {}
void IgnoreUnparsedEntityDecl(void*, const xmlChar*, const xmlChar*, const xmlChar*,
                              const xmlChar*) {}

void SilentGenericError(void*, const char*, ...) {}

// Large documents are parsed whole (a catalog of thousands of messages is well
// over the parser's default 10,000,000-byte bounds; how large a response may be is
// bounded before it is parsed), but the huge mode also lifts the parser's depth
// bound, which every recursive walk of a tree relies on: it is kept here.
struct DepthBound {
  startElementNsSAX2Func next = nullptr;
  bool exceeded = false;
  void* filter_state = nullptr;  // a ParseFilter's
};

void StartElementWithinDepth(void* context, const xmlChar* localname, const xmlChar* prefix,
                             const xmlChar* uri, int nb_namespaces, const xmlChar** namespaces,
                             int nb_attributes, int nb_defaulted, const xmlChar** attributes) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  auto* bound = static_cast<DepthBound*>(ctxt->_private);
  if (static_cast<unsigned>(ctxt->nameNr) > xmlParserMaxDepth) {
    bound->exceeded = true;
    xmlStopParser(ctxt);
    return;
  }
  bound->next(context, localname, prefix, uri, nb_namespaces, namespaces, nb_attributes,
              nb_defaulted, attributes);
}

}  // namespace

bool WithinDepth(void* context) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  if (static_cast<unsigned>(ctxt->nameNr) <= xmlParserMaxDepth) return true;
  static_cast<DepthBound*>(ctxt->_private)->exceeded = true;
  xmlStopParser(ctxt);
  return false;
}

void EnsureInitialized() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A document is a libxml2 tree of small blocks, about fifty per message
    // (10,000 messages: half a million blocks, 47 MB). glibc keeps freed small
    // blocks in "fast bins" without merging them; after a big document is
    // freed, the next large request merges them all at once, visiting every
    // block again in no useful order, and the next document is built from
    // them scattered over the heap, so that every later walk of it misses
    // the caches. Without fast bins a freed block merges with its neighbours
    // at once, while they are in the cache, and new documents are carved from
    // contiguous memory: the merge of 10,000 messages takes about a quarter
    // less time, smaller work is unchanged. Small blocks still come from the
    // per-thread cache first.
    mallopt(M_MXFAST, 0);
    xmlInitParser();
    g_default_loader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(LocalOnlyLoader);
  });
}

ErrorCapture::ErrorCapture()
    : previous_structured_(xmlStructuredError),
      previous_structured_context_(xmlStructuredErrorContext),
      previous_generic_(xmlGenericError),
      previous_generic_context_(xmlGenericErrorContext) {
  xmlSetStructuredErrorFunc(this, &ErrorCapture::OnError);
  xmlSetGenericErrorFunc(nullptr, &SilentGenericError);
}

ErrorCapture::~ErrorCapture() {
  xmlSetStructuredErrorFunc(previous_structured_context_, previous_structured_);
  xmlSetGenericErrorFunc(previous_generic_context_, previous_generic_);
}

void ErrorCapture::OnError(void* capture, xmlErrorPtr error) {
  auto* self = static_cast<ErrorCapture*>(capture);
  if (self == nullptr || error == nullptr || error->level < XML_ERR_ERROR) return;
  if (self->has_error()) return;
  std::string reason = error->message != nullptr ? error->message : "";
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  self->first_ = MakeError(error->code != 0 ? error->code : XML_ERR_INTERNAL_ERROR,
                           std::move(reason));
  self->first_.where.line = error->line;
  self->first_.where.column = error->int2;
}

std::string ToUtf8(std::wstring_view text) { return WideToUtf8(text); }

std::string ToXmlText(std::wstring_view text) {
  auto allowed = [](wchar_t c) {
    return c == L'\t' || c == L'\n' || c == L'\r' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
  };
  if (std::all_of(text.begin(), text.end(), allowed)) return WideToUtf8(text);
  std::wstring clean(text);
  for (wchar_t& c : clean) {
    if (!allowed(c)) c = 0xFFFD;
  }
  return WideToUtf8(clean);
}

std::wstring FromUtf8(const xmlChar* text) {
  if (text == nullptr) return std::wstring();
  return Utf8ToWide(reinterpret_cast<const char*>(text));
}

ParseFailure MakeError(int code, std::string reason) {
  ParseFailure failure;
  failure.status = Status::Error(
      code == XML_ERR_NO_MEMORY ? StatusCode::kNoSpace : StatusCode::kCorrupt, std::move(reason));
  failure.where.parser_code = code;
  return failure;
}

namespace {

// Runs `read` (a libxml2 read call on the context it is given, with the options to
// use) with the layer's safety settings and turns its outcome into a document or
// an error.
template <typename Read>
xmlDocPtr ParseSafely(ParseFailure& error, int extra_options, const ParseFilter* filter, Read read) {
  EnsureInitialized();
  ErrorCapture capture;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) {
    error = MakeError(XML_ERR_NO_MEMORY, "Out of memory");
    return nullptr;
  }
  ctxt->sax->entityDecl = IgnoreEntityDecl;
  ctxt->sax->unparsedEntityDecl = IgnoreUnparsedEntityDecl;
  DepthBound depth;
  depth.next = ctxt->sax->startElementNs;
  ctxt->sax->startElementNs = StartElementWithinDepth;
  ctxt->_private = &depth;
  if (filter != nullptr) {
    depth.filter_state = filter->state;
    filter->install(ctxt->sax, filter->state);
  }
  // Short texts (most attribute values) live inside their node instead of in an
  // allocation of their own: a large response has millions of them. libxml2
  // frees, replaces, appends to and copies such texts like any other.
  xmlDocPtr doc = read(ctxt, XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_HUGE |
                                 XML_PARSE_COMPACT | extra_options);
  const bool failed = doc == nullptr || !ctxt->wellFormed || !ctxt->nsWellFormed ||
                      capture.has_error() || depth.exceeded;
  if (failed) {
    if (depth.exceeded) {
      error = MakeError(XML_ERR_INTERNAL_ERROR,
                        "Excessive depth in document: " + std::to_string(xmlParserMaxDepth));
    } else if (capture.has_error()) {
      error = capture.first();
    } else {
      const xmlError* last = xmlCtxtGetLastError(ctxt);
      error = MakeError(last && last->code ? last->code : XML_ERR_INTERNAL_ERROR,
                        last && last->message ? std::string(last->message)
                                              : "The document could not be parsed");
    }
    if (doc != nullptr) xmlFreeDoc(doc);
    doc = nullptr;
  } else {
    error = ParseFailure();
  }
  xmlFreeParserCtxt(ctxt);
  return doc;
}

// A file that cannot be read: the kind of failure is the system's (kNotFound for a
// missing file), libxml2's number its load error's.
ParseFailure LoadError(const std::string& path, int err) {
  ParseFailure failure;
  failure.status = PosixError("failed to load \"" + path + "\"", err);
  failure.where.parser_code = XML_IO_LOAD_ERROR;
  return failure;
}

// A descriptor of a regular file at `path`, or -1 with `error` set.
int OpenDocumentFile(const std::string& path, ParseFailure& error) {
  if (path.empty()) {  // a path no file can have
    error = LoadError(path, EINVAL);
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = LoadError(path, errno);
    return -1;
  }
  struct stat info {};
  int err = 0;
  if (::fstat(fd, &info) != 0) {
    err = errno;
  } else if (S_ISDIR(info.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    err = EINVAL;  // a device or a pipe is no document
  }
  if (err != 0) {
    ::close(fd);
    error = LoadError(path, err);
    return -1;
  }
  return fd;
}

}  // namespace

xmlDocPtr ParseMemory(std::string_view bytes, const char* url, const char* encoding,
                      ParseFailure& error) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    error = MakeError(XML_ERR_INTERNAL_ERROR, "Document is too large");
    error.status = Status::NoSpace(error.status.message());
    return nullptr;
  }
  return ParseSafely(error, encoding != nullptr ? XML_PARSE_IGNORE_ENC : 0, nullptr,
                     [&](xmlParserCtxtPtr ctxt, int options) {
                       return xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()),
                                                url, encoding, options);
                     });
}

void* ParseFilterState(void* context) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  return static_cast<DepthBound*>(ctxt->_private)->filter_state;
}

xmlDocPtr ParseFile(const std::string& path, bool* has_declaration, ParseFailure& error,
                    const ParseFilter* filter) {
  const int fd = OpenDocumentFile(path, error);
  if (fd < 0) return nullptr;
  // The start tells whether the document has a declaration; the parser reads the
  // rest piece by piece, so a large file is never held whole beside its tree.
  char head[512];
  ssize_t got;
  do {
    got = ::pread(fd, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    const int err = errno;
    ::close(fd);
    error = LoadError(path, err);
    return nullptr;
  }
  *has_declaration = StartsWithXmlDeclaration(std::string_view(head, static_cast<size_t>(got)));
  xmlDocPtr doc = ParseSafely(error, 0, filter, [&](xmlParserCtxtPtr ctxt, int options) {
    return xmlCtxtReadFd(ctxt, fd, path.c_str(), nullptr, options);
  });
  ::close(fd);
  return doc;
}

bool StartsWithXmlDeclaration(std::string_view bytes) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  // UTF-16 in either byte order: keep every other byte.
  auto narrow16 = [&](std::string_view b, bool little_endian) {
    std::string out;
    for (size_t i = 0; i + 1 < b.size() && out.size() < 6; i += 2) {
      const char lo = little_endian ? b[i] : b[i + 1];
      const char hi = little_endian ? b[i + 1] : b[i];
      out.push_back(hi == 0 ? lo : '\x7f');
    }
    return out;
  };
  std::string head;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    head = bytes.substr(3, 6);
  } else if (bytes.starts_with("\xFF\xFE")) {
    head = narrow16(bytes.substr(2), true);
  } else if (bytes.starts_with("\xFE\xFF")) {
    head = narrow16(bytes.substr(2), false);
  } else if (bytes.starts_with(std::string_view("<\0?\0", 4))) {
    head = narrow16(bytes, true);
  } else if (bytes.starts_with(std::string_view("\0<\0?", 4))) {
    head = narrow16(bytes, false);
  } else {
    head = bytes.substr(0, 6);
  }
  return head.size() == 6 && head.starts_with("<?xml") && blank(head[5]);
}

}  // namespace MRTTAV::platform::xml
