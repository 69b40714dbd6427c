/*
 * Turns the bytes of a registry export file into RegFileOperation records without touching the
 * registry. DecodeText picks UTF-16LE by its byte-order mark or else UTF-8, and SplitLines cuts
 * the text at CR, LF or CR LF. Parser then walks the lines with one cursor, index_, which the hex
 * continuation code also advances. It keeps the key of the current section so that each value line
 * is tied to it, and stops at the first error, reporting its line or 0 for a fault of the whole
 * file. ParseRegFile is the entry point and returns all operations or none.
 */
#include "tools/tavreg/reg_file_parser.h"

#include <algorithm>
#include <optional>

#include "tav/platform/registry_store.h"
#include "tav/platform/text.h"
#include "tav/wstring_ex.h"
#include "tools/tavreg/reg_file_writer.h"

namespace MRTTAV::tavreg {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view TrimLeft(std::wstring_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::wstring_view Trim(std::wstring_view text) {
  text = TrimLeft(text);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && WStringEx(text.substr(0, prefix.size())).EqualsNoCase(prefix);
}

// Nothing but blanks, or blanks and a comment, is left on the line.
bool OnlyCommentLeft(std::wstring_view rest) {
  rest = TrimLeft(rest);
  return rest.empty() || rest.front() == L';';
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// 1 to `max_digits` hexadecimal digits at the start of `*text`, consumed.
std::optional<uint32_t> ReadHexNumber(std::wstring_view* text, size_t max_digits) {
  uint32_t value = 0;
  size_t count = 0;
  while (count < text->size() && HexDigit((*text)[count]) >= 0) {
    // Too many digits refuse the number rather than truncate it, leading zeros included: with
    // max_digits 8, "123456789" fails, which also keeps the value within uint32_t.
    if (++count > max_digits) return std::nullopt;
    value = value * 16 + HexDigit((*text)[count - 1]);
  }
  // Either failure leaves *text untouched, since nothing is consumed until the digits are
  // accepted.
  if (count == 0) return std::nullopt;
  text->remove_prefix(count);
  return value;
}

bool DecodeText(std::string_view bytes, std::wstring* text, std::wstring* why) {
  // A file starting with the UTF-16LE byte-order mark is decoded as UTF-16LE, with the mark
  // dropped.
  if (bytes.starts_with("\xFF\xFE")) {
    bytes.remove_prefix(2);
    if (bytes.size() % 2 != 0) {
      *why = L"the UTF-16 text ends in half a character";
      return false;
    }
    *text = platform::Utf16LeToWide(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
  }
  // A UTF-8 byte-order mark is optional and dropped before decoding.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  *text = platform::Utf8ToWide(bytes);
  // The decoder turns malformed bytes into U+FFFD; more of them than the file
  // spells out means it is not UTF-8 (an ANSI or binary file).
  const std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
  size_t spelled = 0;
  // Counts replacement characters spelled out in the bytes themselves; one spelled and one
  // malformed byte decode to two U+FFFD, and 2 > 1 refuses the file.
  for (size_t at = bytes.find(kReplacementUtf8); at != std::string_view::npos;
       at = bytes.find(kReplacementUtf8, at + 1)) {
    ++spelled;
  }
  if (static_cast<size_t>(std::count(text->begin(), text->end(), L'\xFFFD')) > spelled) {
    *why = L"the file is neither UTF-16LE with a byte-order mark nor UTF-8";
    return false;
  }
  return true;
}

std::vector<std::wstring> SplitLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'\r' && text[i] != L'\n') continue;
    lines.push_back(text.substr(start, i - start));
    // The LF of a CR LF is skipped here so that the pair ends only one line instead of adding an
    // empty one.
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    start = i + 1;
  }
  // A last line without a line end is kept, while a trailing line end adds no empty line, so "a\n"
  // gives one line.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Reads "text" at the start of `*in`, which begins with the opening quote; `*in`
// is left after the closing quote.
bool ReadQuoted(std::wstring_view* in, std::wstring* out, std::wstring* why) {
  // Starts at 1 to skip the opening quote; characters are appended to *out, which is not cleared
  // first.
  for (size_t i = 1; i < in->size(); ++i) {
    const wchar_t c = (*in)[i];
    if (c == L'"') {
      in->remove_prefix(i + 1);
      return true;
    }
    if (c == L'\\') {
      // A backslash as the very last character leaves the text unclosed and falls to that error.
      if (i + 1 == in->size()) break;
      const wchar_t next = (*in)[++i];
      if (next != L'\\' && next != L'"') {
        *why = std::wstring(L"unknown escape \\") + next + L" (write \\\\ for a backslash)";
        return false;
      }
      out->push_back(next);
      continue;
    }
    out->push_back(c);
  }
  *why = L"a quoted text is not closed";
  return false;
}

// Holds the line cursor and the state of the current section while Run walks the file. Each Parse
// method returns false only after Fail has recorded why, which stops the loop in Run.
class Parser {
 public:
  explicit Parser(std::vector<std::wstring> lines) : lines_(std::move(lines)) {}

  RegFileParseResult Run() {
    RegFileParseResult result;
    // ParseLine may move index_ forward across continued hex lines; the increment in the loop then
    // steps past the last one used.
    if (ParseHeader()) {
      while (index_ < lines_.size() && ParseLine()) ++index_;
    }
    // Any recorded error discards all operations gathered so far, so the caller gets all of the
    // file or nothing.
    if (!error_.empty()) {
      result.error_line = error_line_;
      result.error = error_;
      return result;
    }
    result.ok = true;
    result.operations = std::move(operations_);
    return result;
  }

 private:
  int LineNumber() const { return static_cast<int>(index_) + 1; }

  bool Fail(std::wstring why, bool whole_file = false) {
    error_line_ = whole_file ? 0 : LineNumber();
    error_ = std::move(why);
    return false;
  }

  bool ParseHeader() {
    while (index_ < lines_.size() && Trim(lines_[index_]).empty()) ++index_;
    if (index_ == lines_.size()) return Fail(L"the file is empty", true);
    const std::wstring_view header = Trim(lines_[index_]);
    // The header is compared after trimming blanks, but with exact letter case.
    if (header == kRegFileHeader4) {
      regedit4_ = true;
    } else if (header != kRegFileHeader) {
      return Fail(std::wstring(L"the first line is not \"") + kRegFileHeader + L"\" or \"" +
                      kRegFileHeader4 + L"\"",
                  true);
    }
    ++index_;
    return true;
  }

  bool ParseLine() {
    const std::wstring_view line = Trim(lines_[index_]);
    // Blank lines and lines starting with ; are comments and are skipped.
    if (line.empty() || line.front() == L';') return true;
    if (line.front() == L'[') return ParseKeyLine(line);
    if (line.front() == L'"' || line.front() == L'@') return ParseValueLine(line);
    return Fail(L"the line is neither a [key], a value nor a comment");
  }

  bool ParseKeyLine(std::wstring_view line) {
    // line is not empty here, since ParseLine saw '[' at its front; "[" alone fails because its
    // last character is '['.
    if (line.back() != L']') return Fail(L"a key line must end with ]");
    // Drops the brackets: "[-HKCU\x]" gives "-HKCU\x", and the leading - then marks a deletion.
    std::wstring_view inner = line.substr(1, line.size() - 2);
    const bool deletion = !inner.empty() && inner.front() == L'-';
    if (deletion) inner.remove_prefix(1);
    const std::optional<KeyName> key = ParseKeyName(inner);
    if (!key) {
      return Fail(L"\"" + std::wstring(inner) +
                  L"\" is not a key of HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER");
    }
    // Deleting HKLM or HKCU as a whole is refused, while [HKLM] alone is accepted and only sets
    // the current key.
    if (deletion && key->IsRoot()) return Fail(L"a root key cannot be deleted");
    RegFileOperation operation;
    operation.kind = deletion ? RegFileOperation::Kind::kDeleteKey : RegFileOperation::Kind::kCreateKey;
    operation.key = *key;
    operation.line = LineNumber();
    operations_.push_back(std::move(operation));
    // The key stays current for the lines that follow; after a deletion, key_deleted_ turns any
    // value line under it into an error.
    key_ = *key;
    key_deleted_ = deletion;
    return true;
  }

  bool ParseValueLine(std::wstring_view line) {
    if (!key_) return Fail(L"a value comes before any [key]");
    if (key_deleted_) return Fail(L"a value stands under a key that the file deletes");
    RegFileOperation operation;
    operation.key = *key_;
    // The operation keeps the value's first line even when hex data continues over later lines.
    operation.line = LineNumber();
    std::wstring why;
    // @ names the default value, so operation.name stays empty; a quoted name is unescaped by
    // ReadQuoted.
    if (line.front() == L'@') {
      line.remove_prefix(1);
    } else if (!ReadQuoted(&line, &operation.name, &why)) {
      return Fail(why);
    }
    if (!IsValidValueName(operation.name)) return Fail(L"the value name is too long or holds a NUL");
    line = TrimLeft(line);
    // Blanks are allowed on both sides of the =.
    if (line.empty() || line.front() != L'=') return Fail(L"= is missing after the value name");
    line = TrimLeft(line.substr(1));
    if (!ParseData(line, &operation)) return false;
    operations_.push_back(std::move(operation));
    return true;
  }

  bool ParseData(std::wstring_view data, RegFileOperation* operation) {
    operation->kind = RegFileOperation::Kind::kSetValue;
    // A lone -, possibly followed by a comment, deletes the value; "-1" is not a deletion and
    // fails among the data forms below.
    if (!data.empty() && data.front() == L'-' && OnlyCommentLeft(data.substr(1))) {
      operation->kind = RegFileOperation::Kind::kDeleteValue;
      return true;
    }
    if (!data.empty() && data.front() == L'"') {
      std::wstring text, why;
      if (!ReadQuoted(&data, &text, &why)) return Fail(why);
      if (!OnlyCommentLeft(data)) return Fail(L"text follows the closing quote");
      operation->type = platform::kRegSz;
      // REG_SZ data is the text's UTF-16LE bytes as WideToUtf16Le produces them.
      operation->data = platform::WideToUtf16Le(text);
      return true;
    }
    if (StartsWithNoCase(data, L"dword:")) {
      data.remove_prefix(6);
      const std::optional<uint32_t> number = ReadHexNumber(&data, 8);
      if (!number || !OnlyCommentLeft(data)) return Fail(L"dword: needs 1 to 8 hexadecimal digits");
      operation->type = platform::kRegDword;
      // Stored little-endian: dword:12345678 becomes the bytes 78 56 34 12.
      operation->data = {static_cast<uint8_t>(*number), static_cast<uint8_t>(*number >> 8),
                         static_cast<uint8_t>(*number >> 16), static_cast<uint8_t>(*number >> 24)};
      return true;
    }
    // Matched in any case, so HEX: and hex(2): both reach ParseHexData with the text after the
    // three letters.
    if (StartsWithNoCase(data, L"hex")) return ParseHexData(data.substr(3), operation);
    return Fail(L"the data is none of \"text\", -, dword: or hex:");
  }

  bool ParseHexData(std::wstring_view data, RegFileOperation* operation) {
    // Plain hex: means REG_BINARY; hex(N): sets type N, read as hexadecimal, so hex(b) gives 11.
    operation->type = platform::kRegBinary;
    if (!data.empty() && data.front() == L'(') {
      data.remove_prefix(1);
      const std::optional<uint32_t> type = ReadHexNumber(&data, 8);
      if (!type || data.empty() || data.front() != L')') return Fail(L"hex( needs a type number and )");
      operation->type = *type;
      data.remove_prefix(1);
    }
    if (data.empty() || data.front() != L':') return Fail(L": is missing after hex");
    std::wstring list;
    if (!JoinContinuedLines(data.substr(1), &list)) return false;
    if (!ParseHexList(list, &operation->data)) return false;
    // In REGEDIT4 files the three string types are converted after the whole list is read, with
    // the bytes decoded by Utf8ToWide.
    if (regedit4_ && (operation->type == platform::kRegSz || operation->type == platform::kRegExpandSz ||
                      operation->type == platform::kRegMultiSz)) {
      // REGEDIT4 files hold 8-bit text here; the registry keeps UTF-16LE.
      const std::string narrow(operation->data.begin(), operation->data.end());
      operation->data = platform::WideToUtf16Le(platform::Utf8ToWide(narrow));
    }
    return true;
  }

  // The hex list of a value: its first line's rest and every line a trailing
  // backslash continues, comments cut off. `index_` ends on the last line used.
  bool JoinContinuedLines(std::wstring_view rest, std::wstring* list) {
    for (;;) {
      const size_t comment = rest.find(L';');
      if (comment != std::wstring_view::npos) rest = rest.substr(0, comment);
      rest = Trim(rest);
      const bool continued = !rest.empty() && rest.back() == L'\\';
      if (continued) rest.remove_suffix(1);
      list->append(rest);
      if (!continued) return true;
      // The error is reported at the last line read, not at the value's first line.
      if (index_ + 1 == lines_.size()) return Fail(L"the file ends inside a continued value");
      // Continuation lines are taken raw and never parsed as lines of their own, because Run
      // resumes after the last one.
      rest = lines_[++index_];
    }
  }

  bool ParseHexList(std::wstring_view list, std::vector<uint8_t>* bytes) {
    list = Trim(list);
    // An empty list, as in "hex:", yields no bytes.
    while (!list.empty()) {
      // Each item between commas must be one or two hex digits after trimming; "1,,2" fails on the
      // empty item and "123" on its third digit.
      const size_t comma = list.find(L',');
      std::wstring_view item = Trim(list.substr(0, comma));
      std::wstring_view item_rest = item;
      const std::optional<uint32_t> byte = ReadHexNumber(&item_rest, 2);
      if (!byte || !item_rest.empty()) {
        return Fail(L"\"" + std::wstring(item) + L"\" is not a byte in hexadecimal");
      }
      bytes->push_back(static_cast<uint8_t>(*byte));
      if (comma == std::wstring_view::npos) break;
      list = Trim(list.substr(comma + 1));  // a comma at the very end is tolerated
    }
    return true;
  }

  std::vector<std::wstring> lines_;
  // Index of the line being parsed, shared by Run, LineNumber, the Parse methods and
  // JoinContinuedLines.
  size_t index_ = 0;
  bool regedit4_ = false;
  // Key of the latest [KEY] line; empty until one is seen, which makes earlier value lines an
  // error.
  std::optional<KeyName> key_;
  bool key_deleted_ = false;
  std::vector<RegFileOperation> operations_;
  // Stays 0 with a non-empty error_ when the fault belongs to the whole file.
  int error_line_ = 0;
  std::wstring error_;
};

}  // namespace

// A decoding failure returns ok false with error_line 0, the same shape as a header fault.
RegFileParseResult ParseRegFile(std::string_view bytes) {
  std::wstring text, why;
  if (!DecodeText(bytes, &text, &why)) {
    RegFileParseResult result;
    result.error = why;
    return result;
  }
  return Parser(SplitLines(text)).Run();
}

}  // namespace MRTTAV::tavreg
