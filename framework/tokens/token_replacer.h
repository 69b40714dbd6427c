// WTokenReplacer: fills a template's tokens ("<License>", "<SourceID>", ...) with
// the values a chain of WTokenValueProvider objects gives.
//
// The scan. A candidate token runs from a "<" to the first ">" after it; the name
// between them may hold anything but ">" (blanks and further "<" included) and is
// looked up in the token table, ignoring case. So markup is harmless: in
// `<licenseinfo id="<License>">` the first candidate name is not a token and the
// scan moves one character on, to the next "<".
//   - A name that is not in the table stays; the scan goes on at the next "<"
//     after the candidate's "<".
//   - A listed name is offered to the head provider with an empty value. No
//     answer, or an answer equal to the token text (case-sensitive), leaves the
//     token; the scan goes on at the next "<" after its ">".
//   - Otherwise the token is replaced by the value and the scan goes on at the
//     place where the token stood, so tokens the value brings in are replaced in
//     turn. Values are inserted as given, without escaping of any kind.
//
// Bounded expansion. A value may bring its own token back ("<A>x" for A), or two
// values each other's ("<B>" for A and "<A>" for B). Replacements are therefore
// counted per place. A place begins where a token is replaced whose "<" lies
// outside the text inserted at the current place (in the template as written, or
// after the end of the current place); the place is then the text its value
// occupies. Every later replacement of a token whose "<" lies inside that text
// counts for the same place, and the place grows to cover the value inserted (and
// the rest of a token that began inside it and ended beyond it). A place takes at
// most kMaxReplacementsPerPlace replacements, the first one included; after that
// every token inside it stays as it then stands, and the scan resumes with the
// text after it. The text thus grows by at most kMaxReplacementsPerPlace values
// per token of the template, however the providers answer.
//
// Each replacement replaces the one occurrence the scan stands on; a later
// occurrence of the same token is offered to the providers again when the scan
// reaches it (which gives the same text for any provider that answers an
// identifier the same way each time). Replacing every occurrence at once would
// let a value holding its own token twice double the whole text on each step.
//
// XML mode (ReplaceTokensInXml). Request documents are XML templates whose token
// values come from outside (registry, command line, host product), so a value must
// neither break the document nor change its markup. In this mode only the tokens
// of the template itself are scanned. Each one that is answered has its value
// expanded first, on its own, exactly as the plain scan expands a place: tokens
// the value brings in are replaced in turn, the replacement of the template's
// token counts as the first of kMaxReplacementsPerPlace. The expanded value is
// then XML-escaped once (framework/base/xml_escape.h) and inserted, and the scan
// goes on after it: nothing a value brings in is ever read as a token of the
// template, and a token cannot be formed across the end of a value. An answer
// equal to the token text is a value like any other here (it is inserted
// escaped, so the document carries it intact); a listed token nobody answers
// stays as written. The plain mode stays unescaped: its results are paths,
// folders and URLs.
//
// Thread safety: a replacer holds nothing but its link; any number of threads may
// scan at once when the providers of its chain allow it.
#pragma once

#include <cstddef>

#include "tav/token_value_provider.h"
#include "tav/wstring_ex.h"

namespace MRTTAV {

class WTokenReplacer {
 public:
  static constexpr int kMaxReplacementsPerPlace = 32;

  WTokenReplacer() = default;
  explicit WTokenReplacer(WTokenValueProvider* provider) : provider_(provider) {}
  virtual ~WTokenReplacer() = default;
  WTokenReplacer(const WTokenReplacer&) = delete;
  WTokenReplacer& operator=(const WTokenReplacer&) = delete;

  // The head of the chain; not owned. Without one no token is answered.
  void SetProvider(WTokenValueProvider* provider) { provider_ = provider; }
  WTokenValueProvider* GetProvider() const { return provider_; }

  // The text with its tokens replaced. Throws std::bad_alloc when the result
  // does not fit in memory.
  WStringEx ReplaceTokens(const WStringEx& text) const;

  // The XML mode (see above): the template's tokens replaced by their expanded
  // values, each XML-escaped. Throws std::bad_alloc when the result does not fit
  // in memory.
  WStringEx ReplaceTokensInXml(const WStringEx& xml_template) const;

  // In place. `buffer` holds the template, terminated within `size` characters
  // (the buffer's capacity); without a terminator its first `size` characters
  // are the template.
  //   - No buffer: the template is empty; `size` := 0, true.
  //   - Result shorter than `size`: it is copied into the buffer with its
  //     terminator; true, `size` unchanged.
  //   - Otherwise: `size` := the result's length (without terminator), false, and
  //     the buffer keeps the template.
  bool ReplaceTokens(wchar_t* buffer, size_t& size) const;

 private:
  WTokenValueProvider* provider_ = nullptr;  // not owned
};

}  // namespace MRTTAV
