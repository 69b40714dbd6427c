/*
 * Decides whether a product validates server responses and workflow definitions, and runs that
 * validation. ValidateResponseFile and ValidateWorkflowFile first check the "ValidateSchema"
 * switch. For responses they then check the version and get the schema location from the registry
 * or the default, and hand both to ValidateAndReport. ValidateAndReport runs ValidateXmlFile and
 * shows any failure's status text through ShowMessageBox. All registry reads go to
 * HKEY_LOCAL_MACHINE under the product key.
 */
#include "framework/cache/xml_validation.h"

#include <cstdio>
#include <string>

#include "framework/base/message_box.h"
#include "tav/logger.h"
#include "tav/registry.h"
#include "tav/platform/text.h"
#include "framework/platform/xml/xml_schema.h"
#include "framework/cache/xml_helpers.h"
#include "framework/names/file_names.h"
#include "framework/names/response_xpaths.h"
#include "tav/registry_names.h"
#include "tav/text_limits.h"

namespace MRTTAV {
namespace {

// The host comes from the TAV_SCHEMA_HOST macro at compile time. GetSchemaLocation appends the
// folder and the file name.
constexpr wchar_t kDefaultSchemaBase[] = L"http://" TAV_SCHEMA_HOST;

// A registry text of at most 259 characters; empty otherwise.
WStringEx ReadSchemaValue(const WStringEx& registry_key, const wchar_t* name) {
  // A zero-filled buffer; a failed read returns empty instead of partial text.
  wchar_t buffer[kTextCapacity] = {};
  if (!RegReadString(HKEY_LOCAL_MACHINE, registry_key, name, buffer, kTextCapacity)) {
    return WStringEx();
  }
  return WStringEx(buffer);
}

bool IsSchemaValidationOn(const WStringEx& registry_key) {
  // StartsWith accepts "Enabled" followed by anything. A missing value reads as empty and turns
  // validation off.
  return ReadSchemaValue(registry_key, kValidateSchemaValue).StartsWith(kEnabledData);
}

bool IsVersion3Response(const WStringEx& path) {
  XmlDocument document;
  // The response is loaded a second time just to read its version. A file that does not load
  // counts as not version 3.
  if (!LoadXmlFile(document, path).IsSuccess()) return false;
  XmlNode version = document.SelectSingleNode(kMessagesResponseVersionXPath);
  // The messages-response version is tried first, then the preload one. When neither exists, the
  // empty text never equals the validated version.
  if (!version) version = document.SelectSingleNode(kPreloadResponseVersionXPath);
  return version.Text() == kValidatedResponseVersion;
}

// Validates and shows a failure; true when the file is valid.
bool ValidateAndReport(const WStringEx& path, const WStringEx& schema_location) {
  CMsgStatus status;
  // Any exception from validation becomes code 5 with kValidationExceptionDetail, so nothing
  // escapes to the caller.
  try {
    status = ValidateXmlFile(path, schema_location);
  } catch (...) {
    status.Set(CMsgStatus::kExtractionFailed, kValidationExceptionDetail);
  }
  if (status.IsSuccess()) return true;
  ShowMessageBox(status.GetText());
  return false;
}

}  // namespace

CMsgStatus ValidateXmlFile(const WStringEx& path, const WStringEx& schema_location) {
  platform::xml::Schema schema;
  // The empty location given to a response that is not version 3 fails here, with
  // kCouldNotAddSchemaDetail.
  if (!schema.Load(schema_location).ok()) {
    return CMsgStatus(CMsgStatus::kInvalidXml, kCouldNotAddSchemaDetail);
  }
  platform::xml::ParseDiagnostic where;
  const platform::Status invalid = schema.ValidateFile(path, &where);
  if (!invalid.ok()) {
    return CMsgStatus(CMsgStatus::kInvalidXml,
                      WStringEx::Format(kValidationErrorDetail, where.parser_code,
                                        WStringEx::FromUtf8(invalid.message())));
  }
  return CMsgStatus(CMsgStatus::kSuccess);
}

bool ValidateResponseFile(const WStringEx& path, const WStringEx& registry_key) {
  // When validation is off, the result is false at once and the file is never loaded.
  if (!IsSchemaValidationOn(registry_key)) return false;
  // Only version 3 has a schema; any other response fails at the schema step.
  const WStringEx location =
      IsVersion3Response(path) ? GetSchemaLocation(registry_key, kResponseSchemaKind) : WStringEx();
  return ValidateAndReport(path, location);
}

bool ValidateWorkflowFile(const WStringEx& path, const WStringEx& registry_key) {
  if (!IsSchemaValidationOn(registry_key)) return false;
  return ValidateAndReport(path, GetSchemaLocation(registry_key, kWorkflowSchemaKind));
}

WStringEx GetSchemaLocation(const WStringEx& registry_key, int kind) {
  const bool workflow = kind == kWorkflowSchemaKind;
  WStringEx location =
      ReadSchemaValue(registry_key, workflow ? kWorkflowSchemaLocationValue : kSchemaLocationValue);
  // A missing, unreadable or too long registry value is read as empty, so the default location is
  // used.
  if (location.empty()) {
    location = WStringEx(kDefaultSchemaBase) + kDefaultSchemaFolder +
               (workflow ? kWorkflowSchemaFile : kResponseSchemaFile);
  }
  return location;
}

}  // namespace MRTTAV
