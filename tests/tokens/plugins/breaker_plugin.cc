// A plug-in that breaks its contract in every way a caller can survive:
//   - the sizing call announces "one|huge|two" (12 characters) and 3 identifiers;
//     the filling call writes "one|huge|twoX", one character more than announced
//     and no terminator, fills the spare identifier slot and claims 5 identifiers;
//   - "one" (701) is 3 characters in the sizing pass but claims 6 in the filling
//     pass, where it fills the whole buffer it is handed without a terminator;
//   - "huge" (702) claims a length of INT_MAX.
#include <climits>
#include <cstring>

extern "C" int GetTokenIDs(char* names, unsigned* names_length, int* ids, unsigned* count) {
  static const char kList[] = "one|huge|twoX";
  if (names == nullptr) {
    *names_length = 12;
    *count = 3;
    return 1;
  }
  std::memcpy(names, kList, *names_length + 1);  // the terminator is missing
  ids[0] = 701;
  ids[1] = 702;
  ids[2] = 703;
  ids[3] = 704;
  *count = 5;
  return 1;
}

extern "C" int GetTokenValue(const char*, int id, char* value, int* length) {
  static bool filling = false;  // the provider asks twice: sizing, then filling
  if (id == 701) {
    filling = !filling;
    if (filling) {
      *length = 3;
      return 1;
    }
    std::memset(value, 'a', static_cast<size_t>(*length) + 1);
    std::memcpy(value, "abc", 3);
    *length = 6;
    return 1;
  }
  if (id == 702) {
    *length = INT_MAX;
    return 1;
  }
  return 0;
}
