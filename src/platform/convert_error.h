#pragma once

#include "platform/exception.h"

namespace kov {

// The run-time library's conversion error: a text that is not the number,
// date or character the caller asked for.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace kov
