#include "framework/tokens/token_replacer.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "framework/tokens/token_table.h"
#include "framework/base/xml_escape.h"

namespace MRTTAV {
namespace {

// The place the latest replacements stand in (see the header): where the text
// they inserted ends, and how many replacements it has taken.
struct Place {
  int64_t end = 0;  // one past the last character inserted there
  int count = 0;    // 0: no place yet

  bool Contains(int position) const { return count > 0 && position < end; }

  // Accounts for `token_length` characters at `position` replaced by
  // `value_length` characters. A token inside the place shifts its end; one that
  // starts inside and ends beyond it makes the place end where the value ends.
  void Replaced(int position, size_t token_length, size_t value_length) {
    const int64_t token = static_cast<int64_t>(token_length);
    const int64_t value = static_cast<int64_t>(value_length);
    if (Contains(position)) {
      end = std::max<int64_t>(end - token, position) + value;
      ++count;
    } else {
      end = position + value;
      count = 1;
    }
  }
};

// The answer of the chain headed by `provider` (null: nobody answers).
bool Answer(WTokenValueProvider* provider, int id, WStringEx& value) {
  return provider != nullptr && provider->GetTokenValue(id, value);
}

// The scan of the header over `work`, which begins inside `place`: a fresh place
// for a template, the whole text for a value being expanded in the XML mode.
void Expand(WTokenValueProvider* provider, WStringEx& work, Place place) {
  int p = work.Find(L'<');
  while (p >= 0) {
    const int q = work.Find(L'>', p);
    if (q < 0) break;
    const int id = LookupToken(std::wstring_view(work).substr(p + 1, q - p - 1));
    if (id == kTokenNone) {
      p = work.Find(L'<', p + 1);
      continue;
    }
    const size_t token_length = static_cast<size_t>(q - p + 1);
    if (place.Contains(p) && place.count >= WTokenReplacer::kMaxReplacementsPerPlace) {
      p = work.Find(L'<', q + 1);
      continue;
    }
    WStringEx value;
    if (!Answer(provider, id, value) || work.compare(p, token_length, value) == 0) {
      p = work.Find(L'<', q + 1);
      continue;
    }
    work.replace(p, token_length, value);
    place.Replaced(p, token_length, value.size());
    p = work.Find(L'<', p);
  }
}

}  // namespace

WStringEx WTokenReplacer::ReplaceTokens(const WStringEx& text) const {
  WStringEx work(text);
  Expand(provider_, work, Place());
  return work;
}

WStringEx WTokenReplacer::ReplaceTokensInXml(const WStringEx& xml_template) const {
  WStringEx result;
  size_t copied = 0;  // the template up to here is in `result`
  int p = xml_template.Find(L'<');
  while (p >= 0) {
    const int q = xml_template.Find(L'>', p);
    if (q < 0) break;
    const int id = LookupToken(std::wstring_view(xml_template).substr(p + 1, q - p - 1));
    if (id == kTokenNone) {
      p = xml_template.Find(L'<', p + 1);
      continue;
    }
    WStringEx value;
    if (Answer(provider_, id, value)) {
      // The value is its own place, which the template's token opened.
      Place place;
      place.Replaced(0, 0, value.size());
      Expand(provider_, value, place);
      result.append(xml_template, copied, static_cast<size_t>(p) - copied);
      result += XmlEscape(value);
      copied = static_cast<size_t>(q) + 1;
    }
    p = xml_template.Find(L'<', q + 1);
  }
  result.append(xml_template, copied, std::wstring::npos);
  return result;
}

bool WTokenReplacer::ReplaceTokens(wchar_t* buffer, size_t& size) const {
  if (buffer == nullptr) {
    size = 0;
    return true;
  }
  std::wstring_view input(buffer, size);
  input = input.substr(0, input.find(L'\0'));
  const WStringEx result = ReplaceTokens(WStringEx(input));
  if (result.size() < size) {
    std::copy(result.begin(), result.end(), buffer);
    buffer[result.size()] = L'\0';
    return true;
  }
  size = result.size();
  return false;
}

}  // namespace MRTTAV
