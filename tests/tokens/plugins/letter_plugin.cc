// One of four look-alike plug-ins (a, b, c, d), told apart by PLUGIN_LETTER.
// Each registers "first" (id 900) and "letter_<letter>" (1000 + letter) and
// answers both with its letter, so a template shows which libraries were loaded
// and which one was asked first. When TAV_TEST_PLUGIN_EVENTS names a file, the
// library appends "load <letter>" and "unload <letter>" lines to it.
#include <cstdio>
#include <cstdlib>

#include "plugin_answer.h"

namespace {

constexpr char kLetter[2] = {PLUGIN_LETTER, '\0'};
constexpr int kFirstId = 900;
constexpr int kLetterId = 1000 + PLUGIN_LETTER;

void RecordEvent(const char* what) {
  const char* path = std::getenv("TAV_TEST_PLUGIN_EVENTS");
  if (path == nullptr) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s %s\n", what, kLetter);
    std::fclose(file);
  }
}

__attribute__((constructor)) void OnLoad() { RecordEvent("load"); }
__attribute__((destructor)) void OnUnload() { RecordEvent("unload"); }

}  // namespace

extern "C" int GetTokenIDs(char* names, unsigned* names_length, int* ids, unsigned* count) {
  static const char kList[] = {'f', 'i', 'r', 's', 't', '|', 'l', 'e', 't', 't', 'e', 'r', '_',
                               PLUGIN_LETTER, '\0'};
  const int kIds[] = {kFirstId, kLetterId};
  return AnswerTokenIDs(kList, kIds, 2, names, names_length, ids, count);
}

extern "C" int GetTokenValue(const char*, int id, char* value, int* length) {
  if (id != kFirstId && id != kLetterId) return 0;
  return AnswerTokenValue(kLetter, value, length);
}
