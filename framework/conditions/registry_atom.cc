/*
 * Scans a registry atom as plain text, not as XPath, to plan the registry reads it needs: each
 * regkey with an @name or @notexist predicate becomes a key entry, each regval[@notexist=...] an
 * absent value name, and any other regval asks for the values to be listed. Quoted literals are
 * skipped whole, so words inside them are never read. Words are compared case-sensitively.
 * ParseRegistryKeyText then splits a key text into its root and subkey.
 */
#include "framework/conditions/registry_atom.h"

#include "framework/conditions/condition_names.h"

namespace MRTTAV {
namespace {

constexpr std::wstring_view kNameTest = L"name";
constexpr std::wstring_view kNotExistTest = L"notexist";

bool IsQuote(wchar_t c) { return c == L'\'' || c == L'"'; }

// A cursor over the atom that never leaves it.
class Scanner {
 public:
  explicit Scanner(std::wstring_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  wchar_t Peek() const { return AtEnd() ? L'\0' : text_[pos_]; }
  size_t Position() const { return pos_; }
  // Clamped to the end, so stepping past the last character, and the substr in TakeWord, stay
  // within the text.
  void Seek(size_t pos) { pos_ = pos < text_.size() ? pos : text_.size(); }
  void SkipBlanks() {
    while (!AtEnd() && (text_[pos_] == L' ' || text_[pos_] == L'\t')) ++pos_;
  }
  bool Take(wchar_t c) {
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool TakeWord(std::wstring_view word) {
    // Near the end, substr(0, n) gives a shorter rest, which then fails the comparison.
    if (text_.substr(pos_).substr(0, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  // Letters of an attribute name, as far as they go.
  std::wstring_view TakeName() {
    const size_t start = pos_;
    while (!AtEnd() && ((text_[pos_] >= L'a' && text_[pos_] <= L'z') || text_[pos_] == L'-' ||
                        text_[pos_] == L'_')) {
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }
  // A literal in ' or " at the cursor; false when there is none or it never ends.
  bool TakeLiteral(std::wstring_view& literal) {
    // No escapes: the literal ends at the next quote of the same kind, so 'a"b' reads as a"b.
    if (!IsQuote(Peek())) return false;
    const wchar_t quote = text_[pos_];
    const size_t close = text_.find(quote, pos_ + 1);
    if (close == std::wstring_view::npos) return false;
    literal = text_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    return true;
  }

 private:
  std::wstring_view text_;
  size_t pos_ = 0;
};

// After "[": blanks "@" blanks name blanks.
std::wstring_view ReadTestName(Scanner& scan) {
  scan.SkipBlanks();
  // Without "@" the name is empty, which matches neither test later.
  if (!scan.Take(L'@')) return {};
  scan.SkipBlanks();
  const std::wstring_view name = scan.TakeName();
  scan.SkipBlanks();
  return name;
}

// After the test name: "=" blanks literal blanks "]".
bool ReadTestValue(Scanner& scan, std::wstring_view& value) {
  if (!scan.Take(L'=')) return false;
  scan.SkipBlanks();
  if (!scan.TakeLiteral(value)) return false;
  scan.SkipBlanks();
  return scan.Take(L']');
}

// The cursor is just past "regkey".
bool ReadKeyPredicate(Scanner& scan, RegistryAtomPlan& plan) {
  const size_t after_word = scan.Position();
  scan.SkipBlanks();
  if (!scan.Take(L'[')) {
    // A bare regkey adds no key; going back to just after the word lets the skipped blanks be
    // scanned as ordinary text.
    scan.Seek(after_word);
    return true;
  }
  const std::wstring_view test = ReadTestName(scan);
  // Any other test makes the whole atom unparsable.
  if (test != kNameTest && test != kNotExistTest) return false;
  std::wstring_view key_text;
  if (!ReadTestValue(scan, key_text)) return false;
  // The flag is true for @name and false for @notexist.
  plan.keys.push_back({test == kNameTest, WStringEx(key_text)});
  return true;
}

// The cursor is just past "regval".
bool ReadValuePredicate(Scanner& scan, RegistryAtomPlan& plan) {
  const size_t after_word = scan.Position();
  scan.SkipBlanks();
  // A "[" with any other test also falls through to the listing case below, and Seek undoes what
  // was consumed.
  if (scan.Take(L'[') && ReadTestName(scan) == kNotExistTest) {
    std::wstring_view name;
    if (!ReadTestValue(scan, name)) return false;
    plan.absent_values.emplace_back(name);
    return true;
  }
  // Any other use of regval: the rest is scanned as ordinary text.
  plan.lists_values = true;
  scan.Seek(after_word);
  return true;
}

}  // namespace

std::optional<RegistryAtomPlan> ParseRegistryAtom(std::wstring_view atom) {
  RegistryAtomPlan plan;
  Scanner scan(atom);
  while (!scan.AtEnd()) {
    std::wstring_view literal;
    if (IsQuote(scan.Peek())) {
      // An unterminated literal makes the whole atom unparsable.
      if (!scan.TakeLiteral(literal)) return std::nullopt;
    } else if (scan.TakeWord(kRegKeyElement)) {
      if (!ReadKeyPredicate(scan, plan)) return std::nullopt;
    } else if (scan.TakeWord(kRegValElement)) {
      if (!ReadValuePredicate(scan, plan)) return std::nullopt;
    } else {
      // Anything else is skipped one character at a time.
      scan.Seek(scan.Position() + 1);
    }
  }
  return plan;
}

std::optional<RegistryKeyLocation> ParseRegistryKeyText(std::wstring_view key_text) {
  constexpr size_t kRootLength = 4;
  // The first four characters, lowercased, must name a root: "HKCU/a/b" gives HKEY_CURRENT_USER
  // and subkey "a\b".
  WStringEx root_name(key_text.substr(0, kRootLength));
  root_name.MakeLower();
  RegistryKeyLocation location;
  if (root_name == kLocalMachineRootName) {
    location.root = HKEY_LOCAL_MACHINE;
  } else if (root_name == kCurrentUserRootName) {
    location.root = HKEY_CURRENT_USER;
  } else {
    return std::nullopt;
  }
  // A match above means the text holds at least four characters.
  std::wstring_view rest = key_text.substr(kRootLength);
  if (!rest.empty()) {
    // After the root only one separator, backslash or slash, or nothing at all is accepted;
    // "hklmx" fails.
    if (rest.front() != L'\\' && rest.front() != L'/') return std::nullopt;
    rest.remove_prefix(1);
  }
  location.subkey = WStringEx(rest);
  location.subkey.Replace(L'/', L'\\');
  return location;
}

}  // namespace MRTTAV
