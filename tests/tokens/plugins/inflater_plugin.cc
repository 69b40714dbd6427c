// Answers nothing, but raises the length it is handed to 100 before declining,
// so the next library is handed a larger buffer than the caller's.
extern "C" int GetTokenValue(const char*, int, char*, int* length) {
  if (*length < 100) *length = 100;
  return 0;
}
