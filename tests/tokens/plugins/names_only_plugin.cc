// Registers "gamma" (601) and answers nothing: it has no GetTokenValue.
#include "plugin_answer.h"

extern "C" int GetTokenIDs(char* names, unsigned* names_length, int* ids, unsigned* count) {
  const int kIds[] = {601};
  return AnswerTokenIDs("gamma", kIds, 1, names, names_length, ids, count);
}
