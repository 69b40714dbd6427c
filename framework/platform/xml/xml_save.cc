// A stored message document of 10,000 messages is 7 MB of text: saving it
// through a string of that size costs its growth, its copies and fresh pages
// twice per retrieval, so a file is written as the text is made.
#include "framework/platform/xml/xml_save.h"

#include <libxml/xmlsave.h>

#include "framework/platform/files/fd_io.h"
#include "framework/platform/xml/xml_parse.h"

namespace MRTTAV::platform::xml {
namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Where serialized text goes.
class Output {
 public:
  virtual ~Output() = default;
  // False when the text could not be taken (and none will be from then on).
  virtual bool Write(std::string_view text) = 0;
};

class StringOutput : public Output {
 public:
  explicit StringOutput(std::string& text) : text_(text) {}
  bool Write(std::string_view text) override {
    text_.append(text);
    return true;
  }

 private:
  std::string& text_;
};

// Text handed on to a caller's sink as it is written.
class SinkOutput : public Output {
 public:
  explicit SinkOutput(const TextSink& put) : put_(put) {}
  bool Write(std::string_view text) override { return put_(text); }

 private:
  const TextSink& put_;
};

// Writes to a file in pieces of 64 KB.
class FileOutput : public Output {
 public:
  explicit FileOutput(WritableFile& file) : file_(file) { buffer_.reserve(kPiece); }
  bool Write(std::string_view text) override {
    if (failed_) return false;
    if (buffer_.size() + text.size() > kPiece && !Flush()) return false;
    if (text.size() >= kPiece) return Put(text);
    buffer_.append(text);
    return true;
  }
  bool Flush() {
    const bool ok = Put(buffer_);
    buffer_.clear();
    return ok;
  }
  // Why the file took no more text; ok while it takes it.
  const Status& status() const { return status_; }

 private:
  static constexpr size_t kPiece = 65536;
  bool Put(std::string_view text) {
    if (!failed_ && !text.empty()) {
      status_ = file_.Append(text);
      failed_ = !status_.ok();
    }
    return !failed_;
  }

  WritableFile& file_;
  std::string buffer_;
  bool failed_ = false;
  Status status_;
};

int WriteToOutput(void* context, const char* buffer, int length) {
  const bool ok =
      static_cast<Output*>(context)->Write(std::string_view(buffer, static_cast<size_t>(length)));
  return ok ? length : -1;
}

int CloseNothing(void*) { return 0; }

xmlSaveCtxtPtr NewSaveContext(Output& out, bool indent) {
  return xmlSaveToIO(WriteToOutput, CloseNothing, &out, "UTF-8",
                     XML_SAVE_NO_DECL | (indent ? XML_SAVE_FORMAT : 0));
}

// The declaration (when the document has one), then each top-level node
// followed by a line feed. False when the output failed.
bool WriteDocument(const Document::State& state, bool indent, Output& out) {
  if (state.has_declaration && !(out.Write(kDeclaration) && out.Write("\n"))) return false;
  ErrorCapture quiet;
  xmlSaveCtxtPtr ctxt = NewSaveContext(out, indent);
  if (ctxt == nullptr) return false;
  bool ok = true;
  for (xmlNodePtr child = state.doc->children; child != nullptr && ok; child = child->next) {
    ok = xmlSaveTree(ctxt, child) >= 0 && xmlSaveFlush(ctxt) >= 0 && out.Write("\n");
  }
  return xmlSaveClose(ctxt) >= 0 && ok;
}

}  // namespace

std::string SerializeDocument(const Document::State& state, bool indent) {
  std::string text;
  StringOutput out(text);
  WriteDocument(state, indent, out);
  return text;
}

bool SaveDocument(const Document::State& state, const std::string& native_path,
                  Status* disk_failure) {
  return SaveText(
      native_path,
      [&state](const TextSink& put) {
        SinkOutput out(put);
        return WriteDocument(state, /*indent=*/true, out);
      },
      nullptr, disk_failure);
}

bool SaveText(const std::string& native_path, const std::function<bool(const TextSink&)>& write,
              const std::function<bool()>& before_replace, Status* disk_failure) {
  // Whether the failure lies with the text rather than with the disk.
  bool text_failed = false;
  std::function<Status()> before_rename;
  if (before_replace) {
    before_rename = [&before_replace, &native_path, &text_failed] {
      if (before_replace()) return Status();
      text_failed = true;
      return Status::Cancelled("save " + native_path + ": abandoned");
    };
  }
  const Status status = fd_io::ReplaceFile(
      native_path,
      [&write, &text_failed](WritableFile& file) {
        FileOutput out(file);
        const TextSink put = [&out](std::string_view text) { return out.Write(text); };
        if (write(put) && out.Flush()) return Status();
        if (!out.status().ok()) return out.status();
        text_failed = true;
        return Status::IoError("save " + file.path() + ": cannot serialize");
      },
      before_rename);
  if (disk_failure != nullptr) *disk_failure = text_failed ? Status() : status;
  return status.ok();
}

std::string SerializeIndentedAt(xmlNodePtr node, int level) {
  std::string text;
  StringOutput out(text);
  ErrorCapture quiet;
  xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(WriteToOutput, CloseNothing, &out, nullptr);
  if (buffer == nullptr) return text;
  xmlNodeDumpOutput(buffer, node->doc, node, level, 1, "UTF-8");
  xmlOutputBufferClose(buffer);
  return text;
}

bool WriteIndentedSiblings(xmlNodePtr first, int level, const TextSink& put) {
  SinkOutput out(put);
  ErrorCapture quiet;
  xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(WriteToOutput, CloseNothing, &out, nullptr);
  if (buffer == nullptr) return false;
  const std::string line = "\n" + std::string(2 * static_cast<size_t>(level), ' ');
  for (xmlNodePtr node = first; node != nullptr; node = node->next) {
    xmlOutputBufferWrite(buffer, static_cast<int>(line.size()), line.data());
    xmlNodeDumpOutput(buffer, node->doc, node, level, 1, "UTF-8");
  }
  // Close's count of bytes is an int: a text past 2 GB would read as a failure.
  const bool ok = xmlOutputBufferFlush(buffer) >= 0 && buffer->error == 0;
  xmlOutputBufferClose(buffer);
  return ok;
}

std::string SerializeNode(xmlNodePtr node, bool indent) {
  std::string text;
  StringOutput out(text);
  ErrorCapture quiet;
  xmlSaveCtxtPtr ctxt = NewSaveContext(out, indent);
  if (ctxt == nullptr) return text;
  xmlSaveTree(ctxt, node);
  xmlSaveClose(ctxt);
  return text;
}

}  // namespace MRTTAV::platform::xml
