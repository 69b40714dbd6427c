// Values that keep bringing tokens back: ping (801) is "<pong>" and pong (802)
// "<ping>"; grow (803) is "<grow>x", prefix (804) "x<prefix>", twice (805)
// "<twice><twice>".
#include "plugin_answer.h"

extern "C" int GetTokenIDs(char* names, unsigned* names_length, int* ids, unsigned* count) {
  const int kIds[] = {801, 802, 803, 804, 805};
  return AnswerTokenIDs("ping|pong|grow|prefix|twice", kIds, 5, names, names_length, ids, count);
}

extern "C" int GetTokenValue(const char*, int id, char* value, int* length) {
  switch (id) {
    case 801: return AnswerTokenValue("<pong>", value, length);
    case 802: return AnswerTokenValue("<ping>", value, length);
    case 803: return AnswerTokenValue("<grow>x", value, length);
    case 804: return AnswerTokenValue("x<prefix>", value, length);
    case 805: return AnswerTokenValue("<twice><twice>", value, length);
    default: return 0;
  }
}
