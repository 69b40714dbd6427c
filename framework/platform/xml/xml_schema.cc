// Schema loading and validation on libxml2's XML Schema support.
#include "framework/platform/xml/xml_schema.h"

#include <libxml/uri.h>
#include <libxml/xmlschemas.h>

#include <cwctype>

#include "framework/platform/xml/xml_parse.h"
#include "framework/platform/xml/xml_state.h"

namespace MRTTAV::platform::xml {
namespace {

// The scheme of a URL ("file", "http"), lower-cased; empty for a plain path.
std::wstring SchemeOf(std::wstring_view location) {
  const size_t colon = location.find(L':');
  if (colon == std::wstring_view::npos || colon < 2) return std::wstring();
  std::wstring scheme;
  for (size_t i = 0; i < colon; ++i) {
    const wchar_t c = location[i];
    const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    const bool other = (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
    if (!letter && !(other && i > 0)) return std::wstring();
    scheme.push_back(static_cast<wchar_t>(std::towlower(c)));
  }
  return scheme;
}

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
  ~Impl() {
    if (schema != nullptr) xmlSchemaFree(schema);
  }

  Document document;  // the compiled schema points into it; it lives as long
  xmlSchemaPtr schema = nullptr;
  std::wstring target_namespace;
  XmlError load_error;
};

Schema::Schema() : impl_(std::make_unique<Impl>()) {}
Schema::~Schema() = default;
Schema::Schema(Schema&&) noexcept = default;
Schema& Schema::operator=(Schema&&) noexcept = default;

std::wstring Schema::LocalPath(std::wstring_view location) {
  const std::wstring scheme = SchemeOf(location);
  if (scheme.empty()) return std::wstring(location);
  if (scheme != L"file") return std::wstring();
  std::wstring_view rest = location.substr(5);  // after "file:"
  if (rest.starts_with(L"//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find(L'/');
    const std::wstring_view host = rest.substr(0, slash);
    if (!host.empty() && host != L"localhost") return std::wstring();  // another machine
    if (slash == std::wstring_view::npos) return std::wstring();
    rest.remove_prefix(slash);
  }
  return rest.empty() ? std::wstring() : Unescape(rest);
}

bool Schema::Load(std::wstring_view location) {
  impl_ = std::make_unique<Impl>();
  const std::wstring path = LocalPath(location);
  if (path.empty()) {
    impl_->load_error = MakeError(
        XML_IO_NETWORK_ATTEMPT,
        L"The schema location is not a local file: " + std::wstring(location));
    return false;
  }
  Document& document = impl_->document;
  document.AddSelectionNamespace(L"xs", kXmlSchemaNamespace);
  if (!document.LoadFile(path)) {
    impl_->load_error = document.ParseError();
    return false;
  }
  impl_->target_namespace = document.SelectSingleNode(L"/xs:schema/@targetNamespace").Text();

  ErrorCapture capture;
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewDocParserCtxt(document.state().doc);
  if (parser == nullptr) {
    impl_->load_error = MakeError(XML_ERR_NO_MEMORY, L"Out of memory");
    return false;
  }
  xmlSchemaSetParserStructuredErrors(parser, &ErrorCapture::OnError, &capture);
  impl_->schema = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
  if (impl_->schema == nullptr) {
    impl_->load_error = capture.has_error()
                            ? capture.first()
                            : MakeError(XML_SCHEMAP_FAILED_LOAD, L"The schema could not be compiled");
    return false;
  }
  return true;
}

bool Schema::IsLoaded() const { return impl_ && impl_->schema != nullptr; }

const XmlError& Schema::LoadError() const {
  static const XmlError kNone;
  return impl_ ? impl_->load_error : kNone;
}

const std::wstring& Schema::TargetNamespace() const {
  static const std::wstring kNone;
  return impl_ ? impl_->target_namespace : kNone;
}

XmlError Schema::Validate(const Document& document) const {
  if (!IsLoaded()) return MakeError(XML_SCHEMAV_INTERNAL, L"No schema is loaded");
  ErrorCapture capture;
  xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(impl_->schema);
  if (validator == nullptr) return MakeError(XML_ERR_NO_MEMORY, L"Out of memory");
  xmlSchemaSetValidStructuredErrors(validator, &ErrorCapture::OnError, &capture);
  const int result = xmlSchemaValidateDoc(validator, document.state().doc);
  xmlSchemaFreeValidCtxt(validator);
  if (result == 0) return XmlError();
  if (capture.has_error()) return capture.first();
  return MakeError(result > 0 ? result : XML_SCHEMAV_INTERNAL, L"The document is not valid");
}

XmlError Schema::ValidateFile(std::wstring_view path) const {
  Document document;
  if (!document.LoadFile(path)) return document.ParseError();
  return Validate(document);
}

}  // namespace MRTTAV::platform::xml
