/*
 * Parses page command URLs. ParseTAVCommand checks the scheme word and unescapes the whole URL
 * once with UrlUnescape. It then matches the command name against the id-indexed name table and
 * hands the text after "?" to ParsePairs, which fills a map keyed by lowercased, unescaped names.
 * UrlUnescape collects runs of %XX bytes, and AppendEscapedBytes turns each run into characters:
 * well-formed UTF-8 sequences are decoded with DecodeUtf8, and any other byte is widened as it is.
 * GetCommandName and the TAVCommand accessors read the same table and the same lowercased keys.
 */
#include "framework/presentation/page_command.h"

#include <array>
#include <string>
#include <vector>

namespace MRTTAV {
namespace {

constexpr std::wstring_view kSchemeWord = L"tavcmd";
constexpr std::wstring_view kCommandPrefix = L"tavcmd://";

// Indexed by id; reserved ids have no name.
constexpr std::array<const wchar_t*, kLastCommandId + 1> kCommandNames = {
    L"Browse",        L"ContainerLoaded", L"FrameLoaded",   L"FrameDataLoaded",
    L"Next",          L"Previous",        L"Cancel",        L"Continue",
    nullptr,          nullptr,            nullptr,          L"SetSequence",
    L"SetLastSequence", L"CanContinue",   L"StoreParam",    L"IncrementCounter",
    L"ResetCounter",  nullptr,            L"SetCookie",     nullptr,
    L"HideMe",        L"Connect",         L"SetSchedule",   L"CallScriptFunc",
    nullptr,          nullptr,            L"FullBrowse",    L"ShowMsgDetail",
    L"DLX",           nullptr,            nullptr,          L"LaunchMsgPrivacyDialog",
    L"opendoc",       nullptr,            L"AddTrackingData", L"CheckForUpdates",
    L"StartRCMoveWindow", nullptr,        nullptr,          L"replacetoken",
    L"showme"};

// Gives -1 for a non-hex character, which makes UrlUnescape keep a "%" as it is.
int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Length of the UTF-8 sequence that starts at `at` and the code point it encodes;
// 0 when the bytes there do not start a well-formed sequence.
size_t DecodeUtf8(const std::vector<unsigned char>& bytes, size_t at, char32_t& code) {
  const unsigned char lead = bytes[at];
  size_t length = 0;
  char32_t minimum = 0;
  // Lead bytes C0, C1 and F5 upward start no sequence. For example, C3 A9 decodes as (0x03 << 6) |
  // 0x29 = 0xE9.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((bytes[at + i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (bytes[at + i] & 0x3F);
  }
  // The minimum rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800. F4 90 80 80
  // gives 0x110000 and is rejected too, as are surrogates.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void AppendEscapedBytes(const std::vector<unsigned char>& bytes, WStringEx& out) {
  for (size_t at = 0; at < bytes.size();) {
    char32_t code = 0;
    // A byte that starts no valid sequence is widened alone and decoding resumes at the very next
    // byte.
    const size_t length = bytes[at] < 0x80 ? 0 : DecodeUtf8(bytes, at, code);
    if (length == 0) {
      out.push_back(static_cast<wchar_t>(bytes[at]));
      ++at;
    } else {
      out.push_back(static_cast<wchar_t>(code));
      at += length;
    }
  }
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && WStringEx(text.substr(0, prefix.size())).EqualsNoCase(prefix);
}

// The id of the table name `rest` starts with, or -1; `length` is the name's.
int MatchCommandName(std::wstring_view rest, size_t& length) {
  // Names are tried in id order and the first acceptable one wins. "nextpage?x=1" gives -1,
  // because "p" follows "Next".
  for (int id = 0; id <= kLastCommandId; ++id) {
    const wchar_t* name = kCommandNames[id];
    if (name == nullptr) continue;
    const std::wstring_view view(name);
    if (!StartsWithNoCase(rest, view)) continue;
    if (rest.size() == view.size() || rest[view.size()] == L'?' || rest[view.size()] == L'/') {
      length = view.size();
      return id;
    }
  }
  return kCmdUnknown;
}

void ParsePairs(std::wstring_view text, std::map<WStringEx, WStringEx>& parameters) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t equals = text.find(L'=', at);
    if (equals == std::wstring_view::npos) return;
    // The name runs up to the "=" even across an "&": "a&b=1" gives the name "a&b".
    const WStringEx name = UrlUnescape(text.substr(at, equals - at)).Lower();
    at = equals + 1;
    std::wstring_view value;
    if (at < text.size() && (text[at] == L'\'' || text[at] == L'"')) {
      const wchar_t quote = text[at];
      const size_t close = text.find(quote, at + 1);
      const size_t end = close == std::wstring_view::npos ? text.size() : close;
      value = text.substr(at + 1, end - at - 1);
      // The closing quote and the separator after it.
      at = end == text.size() ? end : std::min(text.size(), end + 2);
    } else {
      const size_t amp = text.find(L'&', at);
      const size_t end = amp == std::wstring_view::npos ? text.size() : amp;
      value = text.substr(at, end - at);
      at = end == text.size() ? end : end + 1;
    }
    // A later pair with the same name overwrites the earlier one.
    parameters[name] = UrlUnescape(value);
  }
}

}  // namespace

WStringEx GetCommandName(int id) {
  if (id < 0 || id > kLastCommandId || kCommandNames[id] == nullptr) return WStringEx();
  return kCommandNames[id];
}

WStringEx TAVCommand::Get(std::wstring_view name) const {
  auto it = parameters.find(WStringEx(name).Lower());
  return it == parameters.end() ? WStringEx() : it->second;
}

bool TAVCommand::Has(std::wstring_view name) const {
  return parameters.count(WStringEx(name).Lower()) != 0;
}

WStringEx UrlUnescape(std::wstring_view text) {
  WStringEx out;
  out.reserve(text.size());
  std::vector<unsigned char> run;
  for (size_t at = 0; at < text.size();) {
    // Needs two characters after the "%", so a trailing "%4" stays literal.
    if (text[at] == L'%' && at + 2 < text.size() && HexValue(text[at + 1]) >= 0 &&
        HexValue(text[at + 2]) >= 0) {
      run.push_back(static_cast<unsigned char>(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2])));
      at += 3;
      continue;
    }
    // A plain character ends the run. "%C3%A9" becomes one character, while in "%C3x" the byte C3
    // is widened alone.
    if (!run.empty()) AppendEscapedBytes(run, out), run.clear();
    out.push_back(text[at]);
    ++at;
  }
  if (!run.empty()) AppendEscapedBytes(run, out);
  return out;
}

bool IsYes(std::wstring_view value) {
  const WStringEx text(value);
  return text.EqualsNoCase(L"yes") || text.EqualsNoCase(L"true");
}

bool IsNo(std::wstring_view value) {
  const WStringEx text(value);
  return text.EqualsNoCase(L"no") || text.EqualsNoCase(L"false");
}

TAVCommand ParseTAVCommand(std::wstring_view url, std::wstring_view page_url) {
  TAVCommand command;
  // Without the scheme word, the id stays -2 and page_url stays empty.
  if (!StartsWithNoCase(url, kSchemeWord)) return command;
  command.page_url = WStringEx(page_url);
  const WStringEx unescaped = UrlUnescape(url);
  std::wstring_view rest(unescaped);
  if (!StartsWithNoCase(rest, kCommandPrefix)) return command;
  rest.remove_prefix(kCommandPrefix.size());

  size_t name_length = 0;
  command.id = MatchCommandName(rest, name_length);
  if (command.id != kCmdUnknown) rest.remove_prefix(name_length);

  if (!rest.empty() && rest.front() == L'/') rest.remove_prefix(1);
  if (rest.empty() || rest.front() != L'?') return command;
  rest.remove_prefix(1);
  command.parameter_text = WStringEx(rest);
  // The pairs are unescaped again: "%2541" became "%41" above and ends up as "A" here.
  ParsePairs(rest, command.parameters);
  return command;
}

}  // namespace MRTTAV
