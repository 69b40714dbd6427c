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

  // Reads, parses and compiles the schema. An error when the location is not local
  // (kInvalidArgument), cannot be read (as Document::LoadFile says), is not
  // well-formed or is not a valid schema (kCorrupt), with libxml2's message. A
  // failed load leaves no schema.
  Status Load(std::wstring_view location);
  bool IsLoaded() const;
  // The text of the schema's "targetNamespace" attribute; empty when it has none.
  const std::wstring& TargetNamespace() const;

  // Ok when the document is valid; else kCorrupt with libxml2's message of the
  // first error, whose number and place go to `diagnostic` when given. Without a
  // loaded schema the result is an error too (kInvalidArgument).
  Status Validate(const Document& document, ParseDiagnostic* diagnostic = nullptr) const;
  // Parses the file (as Document::LoadFile does) and validates it: a file that
  // cannot be read or parsed gives the parser's error.
  Status ValidateFile(std::wstring_view path, ParseDiagnostic* diagnostic = nullptr) const;

  // A local file path for a location, or empty when the location is not local.
  // "file:///a%20b/x.xsd" gives "/a b/x.xsd"; a plain path is returned as is.
  static std::wstring LocalPath(std::wstring_view location);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace MRTTAV::platform::xml
