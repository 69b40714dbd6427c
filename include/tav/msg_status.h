// CMsgStatus: the outcome of a retrieval, a document load or an extraction.
#pragma once

#include "tav/wstring_ex.h"

namespace MRTTAV {

class CMsgStatus {
 public:
  // The codes callers branch on.
  enum Code : int32_t {
    kSuccess = 0,
    kGeneralFailure = 1,
    kNoResponse = 2,
    kParserUnavailable = 3,
    kInvalidXml = 4,
    kExtractionFailed = 5,
  };

  CMsgStatus() = default;
  CMsgStatus(int32_t code, WStringEx detail = WStringEx()) : code_(code), detail_(std::move(detail)) {}

  int32_t GetCode() const { return code_; }
  const WStringEx& GetDetail() const { return detail_; }
  void Set(int32_t code, WStringEx detail = WStringEx()) {
    code_ = code;
    detail_ = std::move(detail);
  }
  void SetCode(int32_t code) { code_ = code; }
  void SetDetail(WStringEx detail) { detail_ = std::move(detail); }
  bool IsSuccess() const { return code_ == kSuccess; }

  // The code's message followed, when there is a detail, by " - " and the detail.
  WStringEx GetText() const;
  // The message of a code alone ("" for 0, "Uknown error occured" for unknown codes).
  static WStringEx MessageForCode(int32_t code);

  bool operator==(const CMsgStatus& other) const = default;

 private:
  int32_t code_ = kSuccess;
  WStringEx detail_;
};

}  // namespace MRTTAV
