// A plug-in without names: it answers fixed identifiers only. DELLCUSTID (24)
// is "cust-24", DELLPRODUCT (25) an answer of length 0, DELLSERVICETAG (26) the
// product code it is asked with, License (12) "plugin-license", and 900 (the
// letter plug-ins' "first") "fixed".
#include "plugin_answer.h"

extern "C" int GetTokenValue(const char* product_code, int id, char* value, int* length) {
  switch (id) {
    case 24: return AnswerTokenValue("cust-24", value, length);
    case 25: return AnswerTokenValue("", value, length);
    case 26:
      return AnswerTokenValue(product_code, value, length);
    case 12: return AnswerTokenValue("plugin-license", value, length);
    case 900: return AnswerTokenValue("fixed", value, length);
    default: return 0;
  }
}
