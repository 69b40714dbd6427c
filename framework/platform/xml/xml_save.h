// Writing a document's tree as text, into a string or straight into a file.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "framework/platform/xml/xml_document_state.h"

namespace MRTTAV::platform::xml {

// The declaration <?xml version="1.0" encoding="utf-8"?> when the document has
// one, then each top-level node followed by a line feed; elements indented where
// they hold no text when `indent`.
std::string SerializeDocument(const Document::State& state, bool indent);
// The same, indented, written to the file at the on-disk path `native_path` as it
// is made (beside it, then renamed over it). False when it cannot be written;
// `disk_failure` (when given) then gets the system's reason.
bool SaveDocument(const Document::State& state, const std::string& native_path,
                  Status* disk_failure = nullptr);
// Takes text for a file; false when the file takes no more.
using TextSink = std::function<bool(std::string_view)>;
// Writes the file at `native_path` as SaveDocument does (beside it, then renamed
// over it) with the text `write` hands to its sink. False when `write` fails or
// the file cannot be written; the old file then stays. `before_replace`, when
// given, runs once the text is on disk, just before it replaces the old file;
// false leaves the old file. `disk_failure` (when given) gets the system's reason
// when the file could not be made, written or put in place; it stays ok when
// `write` or `before_replace` failed (the text, not the disk).
bool SaveText(const std::string& native_path, const std::function<bool(const TextSink&)>& write,
              const std::function<bool()>& before_replace = nullptr,
              Status* disk_failure = nullptr);
// A node as an indented document writes it at depth `level`: its children
// indented further, its own first line and the line feed after it left to the
// caller.
std::string SerializeIndentedAt(xmlNodePtr node, int level);
// `first` and each sibling after it, each on a line of its own as an indented
// document holds them at depth `level` (a line feed, the indentation, then what
// SerializeIndentedAt gives), handed to `put` as the text is made. False when
// `put` fails or the text cannot be made.
bool WriteIndentedSiblings(xmlNodePtr first, int level, const TextSink& put);
// One node as UTF-8 text, without declaration.
std::string SerializeNode(xmlNodePtr node, bool indent);

}  // namespace MRTTAV::platform::xml
