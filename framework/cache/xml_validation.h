// The registry-controlled schema validation of server responses and workflow
// definitions.
//
// Validation is on for a product when "ValidateSchema" under its key
// (HKEY_LOCAL_MACHINE) begins with "Enabled". A failure is shown as a message box would be on Windows:
// its status text goes to standard error and to the log at level 0; nobody has to
// answer. Callers go on with the document either way. Nothing throws.
#pragma once

#include "framework/cache/xml_helpers.h"
#include "tav/msg_status.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

enum SchemaKind : int { kResponseSchemaKind = 0, kWorkflowSchemaKind = 1 };

// Status details.
inline constexpr wchar_t kCouldNotAddSchemaDetail[] =
    L"could not add schema file to XMLSchemaCache60";
inline constexpr wchar_t kValidationErrorDetail[] = L"Error code:  %d \nReason: %s";
inline constexpr wchar_t kValidationExceptionDetail[] = L"validate schema cause exception";

// Validates the file against the schema at `schema_location` (a local path or a
// file:// URL). Code 4 with kCouldNotAddSchemaDetail when the schema cannot be
// loaded (any other URL, a missing file, not a schema); code 4 with
// kValidationErrorDetail filled with libxml2's error code and reason of the first
// error when the file cannot be read, does not parse or is not valid; else 0. A
// schema without a target namespace validates documents without a namespace.
CMsgStatus ValidateXmlFile(const WStringEx& path, const WStringEx& schema_location);

// When "ValidateSchema" under the key begins with "Enabled": validates a server
// response against GetSchemaLocation(key, kResponseSchemaKind) when it is a
// version-3 response (any other fails at the schema step), and shows the status
// text of a failure in a message box (standard error and the log at level 0).
// True only when validation is on and the file is valid; callers go on either way.
bool ValidateResponseFile(const WStringEx& path, const WStringEx& registry_key);
// The same for a workflow definition, against the workflow schema, whatever its
// version.
bool ValidateWorkflowFile(const WStringEx& path, const WStringEx& registry_key);

// "SchemaLocation" (kind 0) or "WorkflowSchemaLocation" (kind 1) under the key in
// HKEY_LOCAL_MACHINE; the default location when the value is missing, empty or
// 260 characters or longer. Any kind but 1 is the response schema.
WStringEx GetSchemaLocation(const WStringEx& registry_key, int kind);

}  // namespace MRTTAV
