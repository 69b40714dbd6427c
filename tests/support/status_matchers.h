// Matchers for platform::Status: EXPECT_THAT(store.GetValue(...), HasCode(kNotFound))
// says, when it fails, the whole status (its code's kind and its message).
#pragma once

#include <gmock/gmock.h>

#include "tav/platform/status.h"

namespace MRTTAV::testing {

MATCHER_P(HasCode, code,
          std::string(negation ? "has no code " : "has code ") +
              std::string(platform::StatusCodeName(code))) {
  return arg.code() == code;
}

// A failure whose message is exactly `message`.
MATCHER_P2(IsError, code, message,
           std::string(negation ? "is not " : "is ") + std::string(platform::StatusCodeName(code)) +
               " \"" + std::string(message) + "\"") {
  return arg.code() == code && arg.message() == message;
}

}  // namespace MRTTAV::testing
