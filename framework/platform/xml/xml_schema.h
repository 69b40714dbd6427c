// XML Schema (XSD 1.0) validation on libxml2.
//
// A schema is loaded from a local location only: a path, or a file:// URL. Any
// other location (http, https, ftp, ...) is refused without touching the
// network and fails like a schema that cannot be loaded; so are includes and
// imports that point outside the local file system.
//
// A schema with a target namespace validates documents whose root element is in
// that namespace; a schema without one validates documents in no namespace. A
// document whose root is not declared by the schema is invalid.
//
// Nothing here throws or prints. A Schema may be shared by threads for
// validation once loaded; loading is not thread-safe on the same object.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tav/platform/xml_document.h"

namespace MRTTAV::platform::xml {

class Schema {
 public:
  Schema();
  ~Schema();
  Schema(Schema&&) noexcept;
  Schema& operator=(Schema&&) noexcept;
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;

  // Reads, parses and compiles the schema. False (and LoadError() set) when the
  // location is not local, cannot be read, is not well-formed or is not a valid
  // schema. A failed load leaves no schema.
  bool Load(std::wstring_view location);
  bool IsLoaded() const;
  const XmlError& LoadError() const;
  // The text of the schema's "targetNamespace" attribute; empty when it has none.
  const std::wstring& TargetNamespace() const;

  // The first error of the validation, ok() when the document is valid. Without
  // a loaded schema the result is an error too.
  XmlError Validate(const Document& document) const;
  // Parses the file (as Document::LoadFile does) and validates it: a file that
  // cannot be read or parsed gives the parser's error.
  XmlError ValidateFile(std::wstring_view path) const;

  // A local file path for a location, or empty when the location is not local.
  // "file:///a%20b/x.xsd" gives "/a b/x.xsd"; a plain path is returned as is.
  static std::wstring LocalPath(std::wstring_view location);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace MRTTAV::platform::xml
