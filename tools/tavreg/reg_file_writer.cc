/*
 * Produces registry export text in the form ParseRegFile reads. RegFileValueText chooses the
 * quoted, dword or hex form for each value. RegFileText lays out sections under the version 5.00
 * header with CR LF line ends, and EncodeUtf16LeWithBom turns that text into the file's bytes.
 */
#include "tools/tavreg/reg_file_writer.h"

#include "tav/platform/text.h"
#include "tav/wstring_ex.h"

namespace MRTTAV::tavreg {
namespace {

constexpr wchar_t kNewline[] = L"\r\n";
// regedit breaks a hex line once it holds this many characters.
constexpr size_t kHexLineBreak = 77;
constexpr wchar_t kHexContinuation[] = L"\\\r\n  ";
constexpr size_t kHexContinuationIndent = 2;

// Puts a backslash before each backslash and quote, the two escapes ReadQuoted accepts.
std::wstring Escaped(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size() + 2);
  for (wchar_t c : text) {
    if (c == L'\\' || c == L'"') out.push_back(L'\\');
    out.push_back(c);
  }
  return out;
}

std::wstring NamePart(const std::wstring& name) {
  return name.empty() ? std::wstring(L"@=") : L"\"" + Escaped(name) + L"\"=";
}

// True when "text" in quotes gives back exactly these bytes: even length, no NUL
// (nothing after a NUL would survive) and no line break (it would end the line).
bool QuotedFormIsExact(const std::vector<uint8_t>& data, std::wstring* text) {
  if (data.size() % 2 != 0) return false;
  *text = platform::Utf16LeToWide(data.data(), data.size());
  // The search set is built with length 3 so that its NUL is searched for too.
  if (text->find_first_of(std::wstring(L"\0\r\n", 3)) != std::wstring::npos) return false;
  // Decoding and re-encoding must give back the same bytes, or the quoted form would not restore
  // them.
  return platform::WideToUtf16Le(*text) == data;
}

std::wstring HexText(const std::wstring& prefix, uint32_t type, const std::vector<uint8_t>& data) {
  std::wstring out = prefix;
  out += type == platform::kRegBinary ? std::wstring(L"hex:") : WStringEx::Format(L"hex(%x):", type);
  // Counts from the start of the line, prefix included, and each byte adds three characters with
  // its comma. With the 8-character prefix "a"=hex: the break comes after the 23rd byte, since 8 +
  // 69 = 77.
  size_t line_length = out.size();
  for (size_t i = 0; i < data.size(); ++i) {
    out += WStringEx::Format(L"%02x", data[i]);
    // The last byte gets neither a comma nor a line break.
    if (i + 1 == data.size()) break;
    out += L',';
    line_length += 3;
    if (line_length >= kHexLineBreak) {
      out += kHexContinuation;
      line_length = kHexContinuationIndent;
    }
  }
  return out;
}

}  // namespace

std::wstring RegFileValueText(const platform::RegValue& value) {
  const std::wstring prefix = NamePart(value.name);
  std::wstring text;
  if (value.type == platform::kRegSz && QuotedFormIsExact(value.data, &text)) {
    return prefix + L"\"" + Escaped(text) + L"\"";
  }
  if (value.type == platform::kRegDword && value.data.size() == 4) {
    uint32_t number = 0;
    // Reads the four bytes little-endian from the last one down: 78 56 34 12 gives dword:12345678.
    for (size_t i = 4; i-- > 0;) number = (number << 8) | value.data[i];
    return prefix + WStringEx::Format(L"dword:%08x", number);
  }
  return HexText(prefix, value.type, value.data);
}

std::wstring RegFileText(const std::vector<RegFileSection>& sections) {
  std::wstring out = std::wstring(kRegFileHeader) + kNewline + kNewline;
  for (const RegFileSection& section : sections) {
    out += L"[" + section.key_name + L"]" + kNewline;
    for (const platform::RegValue& value : section.values) {
      out += RegFileValueText(value) + kNewline;
    }
    out += kNewline;
  }
  return out;
}

std::string EncodeUtf16LeWithBom(const std::wstring& text) {
  const std::vector<uint8_t> bytes = platform::WideToUtf16Le(text);
  // The explicit length 2 keeps the mark at exactly two bytes.
  std::string out("\xFF\xFE", 2);
  out.append(bytes.begin(), bytes.end());
  return out;
}

}  // namespace MRTTAV::tavreg
