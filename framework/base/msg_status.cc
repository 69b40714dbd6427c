/*
 * Turns a status code into its fixed message, then adds " - " and the detail when one is set. A
 * success code has empty text, so for it only the separator and detail appear.
 */
#include "tav/msg_status.h"

namespace MRTTAV {

WStringEx CMsgStatus::MessageForCode(int32_t code) {
  switch (code) {
    case kSuccess:
      return L"";
    case kNoResponse:
      return L"No response from server";
    case kParserUnavailable:
      return L"Error using MSXML2";
    case kInvalidXml:
      return L"Response is invalid XML";
    case kExtractionFailed:
      return L"Error extracting messages";
    default:
      return L"Uknown error occured";  // the system's own spelling; callers match on it
  }
}

WStringEx CMsgStatus::GetText() const {
  WStringEx text = MessageForCode(code_);
  if (!detail_.empty()) {
    text += L" - ";
    text += detail_;
  }
  return text;
}

}  // namespace MRTTAV
