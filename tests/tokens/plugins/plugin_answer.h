// How a well-behaved token plug-in answers a value request: it reports the
// value's length and writes the value only when the caller's capacity suffices.
#pragma once

#include <cstring>

inline int AnswerTokenValue(const char* text, char* value, int* length) {
  const int size = static_cast<int>(std::strlen(text));
  const int capacity = *length;
  *length = size;
  if (value != nullptr && capacity >= size) {
    std::memcpy(value, text, static_cast<size_t>(size));
    value[size] = '\0';
  }
  return 1;
}

// Answers a name-list request: the sizing call gets the lengths, the filling call
// the list and the identifiers.
inline int AnswerTokenIDs(const char* list, const int* list_ids, unsigned list_count, char* names,
                          unsigned* names_length, int* ids, unsigned* count) {
  const unsigned size = static_cast<unsigned>(std::strlen(list));
  if (names == nullptr || ids == nullptr) {
    *names_length = size;
    *count = list_count;
    return 1;
  }
  if (*names_length < size || *count < list_count) return 0;
  std::memcpy(names, list, size + 1);
  for (unsigned i = 0; i < list_count; ++i) ids[i] = list_ids[i];
  return 1;
}
