// Schema loading and validation on libxml2's XML Schema support.
#include "framework/platform/xml/xml_schema.h"

#include <libxml/uri.h>
#include <libxml/xmlschemas.h>

#include <cwctype>

#include "framework/platform/xml/xml_parse.h"
#include "framework/platform/xml/xml_document_state.h"

namespace MRTTAV::platform::xml {
namespace {

// The scheme of a URL ("file", "http"), lower-cased; empty for a plain path.
std::wstring SchemeOf(std::wstring_view location) {
  // A colon at index 0 or 1 never starts a scheme, so a drive path such as "C:/a.xsd" (colon at 1)
  // counts as a plain path and yields an empty scheme.
  const size_t colon = location.find(L':');
  if (colon == std::wstring_view::npos || colon < 2) return std::wstring();
  std::wstring scheme;
  for (size_t i = 0; i < colon; ++i) {
    const wchar_t c = location[i];
    const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    const bool other = (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
    // The first character must be a letter, and digits, '+', '-' and '.' may only follow it. So
    // "1x:abc" yields empty and is then treated as a plain path.
    if (!letter && !(other && i > 0)) return std::wstring();
    scheme.push_back(static_cast<wchar_t>(std::towlower(c)));
  }
  return scheme;
}

// Percent-escapes are decoded by libxml2 on the UTF-8 form, so "%20" becomes a space. A null
// result gives an empty string, which LocalPath's callers read as "not local".
std::wstring Unescape(std::wstring_view text) {
  const std::string utf8 = ToUtf8(text);
  char* plain = xmlURIUnescapeString(utf8.c_str(), static_cast<int>(utf8.size()), nullptr);
  if (plain == nullptr) return std::wstring();
  std::wstring result = FromUtf8(BAD_CAST plain);
  xmlFree(plain);
  return result;
}

}  // namespace

struct Schema::Impl {
  // The destructor body runs before the members are destroyed, so the compiled schema is freed
  // while the document it points into still exists.
  ~Impl() {
    if (schema != nullptr) xmlSchemaFree(schema);
  }

  Document document;  // the compiled schema points into it; it lives as long
  xmlSchemaPtr schema = nullptr;
  std::wstring target_namespace;
};

Schema::Schema() : impl_(std::make_unique<Impl>()) {}
Schema::~Schema() = default;
Schema::Schema(Schema&&) noexcept = default;
Schema& Schema::operator=(Schema&&) noexcept = default;

std::wstring Schema::LocalPath(std::wstring_view location) {
  const std::wstring scheme = SchemeOf(location);
  if (scheme.empty()) return std::wstring(location);
  if (scheme != L"file") return std::wstring();
  // The scheme is exactly "file" here, so the colon sits at index 4 and five characters are
  // dropped.
  std::wstring_view rest = location.substr(5);  // after "file:"
  if (rest.starts_with(L"//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find(L'/');
    const std::wstring_view host = rest.substr(0, slash);
    if (!host.empty() && host != L"localhost") return std::wstring();  // another machine
    if (slash == std::wstring_view::npos) return std::wstring();
    rest.remove_prefix(slash);
  }
  // A form without "//", such as "file:/x.xsd", keeps "/x.xsd" as it is.
  return rest.empty() ? std::wstring() : Unescape(rest);
}

Status Schema::Load(std::wstring_view location) {
  // A fresh Impl is made first, so an earlier schema is dropped and any failure below leaves
  // IsLoaded false.
  impl_ = std::make_unique<Impl>();
  const std::wstring path = LocalPath(location);
  if (path.empty()) {
    return Status::InvalidArgument("The schema location is not a local file: " +
                                   ToUtf8(location));
  }
  Document& document = impl_->document;
  // The "xs" prefix must be bound before the XPath query that reads targetNamespace.
  document.AddSelectionNamespace(L"xs", kXmlSchemaNamespace);
  if (Status loaded = document.LoadFile(path); !loaded.ok()) return loaded;
  impl_->target_namespace = document.SelectSingleNode(L"/xs:schema/@targetNamespace").Text();

  // The capture collects libxml2's structured errors during compilation, and only the first is
  // reported.
  ErrorCapture capture;
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewDocParserCtxt(document.state().doc);
  if (parser == nullptr) return MakeError(XML_ERR_NO_MEMORY, "Out of memory").status;
  xmlSchemaSetParserStructuredErrors(parser, &ErrorCapture::OnError, &capture);
  impl_->schema = xmlSchemaParse(parser);
  // The parser context is freed whether or not compilation succeeded; the compiled schema still
  // needs the document, which is kept in Impl.
  xmlSchemaFreeParserCtxt(parser);
  if (impl_->schema == nullptr) {
    return capture.has_error()
               ? capture.first().status
               : MakeError(XML_SCHEMAP_FAILED_LOAD, "The schema could not be compiled").status;
  }
  return Status();
}

// impl_ is null only in a moved-from Schema.
bool Schema::IsLoaded() const { return impl_ && impl_->schema != nullptr; }

const std::wstring& Schema::TargetNamespace() const {
  // A function-local empty string gives a moved-from Schema a reference that stays valid.
  static const std::wstring kNone;
  return impl_ ? impl_->target_namespace : kNone;
}

namespace {

// The failure's location always overwrites `diagnostic` when one is given, even for the default
// ParseFailure passed on success.
Status Reported(ParseFailure failure, ParseDiagnostic* diagnostic) {
  if (diagnostic != nullptr) *diagnostic = failure.where;
  return std::move(failure.status);
}

}  // namespace

Status Schema::Validate(const Document& document, ParseDiagnostic* diagnostic) const {
  if (!IsLoaded()) {
    ParseFailure none = MakeError(XML_SCHEMAV_INTERNAL, "No schema is loaded");
    // The error number from MakeError is kept for `diagnostic`, but the status is recast as
    // kInvalidArgument with the same message.
    none.status = Status::InvalidArgument(none.status.message());
    return Reported(std::move(none), diagnostic);
  }
  ErrorCapture capture;
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(impl_->schema);
  if (validator == nullptr) {
    return Reported(MakeError(XML_ERR_NO_MEMORY, "Out of memory"), diagnostic);
  }
  xmlSchemaSetValidStructuredErrors(validator, &ErrorCapture::OnError, &capture);
  const int result = xmlSchemaValidateDoc(validator, document.state().doc);
  xmlSchemaFreeValidCtxt(validator);
  if (result == 0) return Reported(ParseFailure(), diagnostic);
  if (capture.has_error()) return Reported(capture.first(), diagnostic);
  // A positive result is libxml2's error number; a negative one, an internal failure, is reported
  // as XML_SCHEMAV_INTERNAL.
  return Reported(
      MakeError(result > 0 ? result : XML_SCHEMAV_INTERNAL, "The document is not valid"),
      diagnostic);
}

Status Schema::ValidateFile(std::wstring_view path, ParseDiagnostic* diagnostic) const {
  Document document;
  // A read or parse failure returns the parser's status, with `diagnostic` filled by LoadFile, and
  // validation is never attempted.
  if (Status loaded = document.LoadFile(path, diagnostic); !loaded.ok()) return loaded;
  return Validate(document, diagnostic);
}

}  // namespace MRTTAV::platform::xml
