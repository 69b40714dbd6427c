// Lists "alpha||beta|License|extra" (a doubled separator, a fixed name) with only
// three identifiers, 501, 502, 503: "extra" has none. alpha is "alpha-value";
// beta is "<SourceID>", a value that brings a token of its own.
#include "plugin_answer.h"

extern "C" int GetTokenIDs(char* names, unsigned* names_length, int* ids, unsigned* count) {
  const int kIds[] = {501, 502, 503};
  return AnswerTokenIDs("alpha||beta|License|extra", kIds, 3, names, names_length, ids, count);
}

extern "C" int GetTokenValue(const char*, int id, char* value, int* length) {
  switch (id) {
    case 501: return AnswerTokenValue("alpha-value", value, length);
    case 502: return AnswerTokenValue("<SourceID>", value, length);
    case 503: return AnswerTokenValue("not-the-license", value, length);
    default: return 0;
  }
}
