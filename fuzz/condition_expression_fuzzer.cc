// Message conditions come from the server: the expression grammar, the choice of
// document, the registry atoms and the validity times read any text safely.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/conditions/condition_expression.h"
#include "framework/conditions/condition_time.h"
#include "framework/conditions/registry_atom.h"
#include "tav/platform/text.h"

namespace {

using namespace MRTTAV;

// Each atom is read the ways the filter reads it; its truth comes from its length
// so that both sides of every short circuit are taken.
bool Atom(std::wstring_view atom) {
  ChooseConditionDocument(atom);
  const std::wstring_view trimmed = TrimConditionText(atom);
  WStringEx lower{std::wstring(trimmed)};
  lower.MakeLower();
  if (const auto plan = ParseRegistryAtom(lower)) {
    for (const RegistryKeyTest& key : plan->keys) ParseRegistryKeyText(key.key_text);
  }
  return atom.size() % 3 != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = platform::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  EvaluateConditionExpression(text, Atom);
  HasConditionStarted(text, 1700000000);
  HasConditionNotExpired(text, 1700000000);
  return 0;
}
