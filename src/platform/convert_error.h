#pragma once

#include "platform/exception.h"

namespace kov {

// The run-time library's conversion error: a text that is not the number,
// date or character the caller asked for.
class EConvertError : public Exception {
 public:
  KOV_ERROR_NAME("EConvertError")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

}  // namespace kov
