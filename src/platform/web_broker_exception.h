#pragma once

#include "platform/exception.h"

namespace kov {

// Errors of the web request layer (decoding request content and the like).
class EWebBrokerException : public Exception {
 public:
  KOV_ERROR_NAME("EWebBrokerException")
  using Exception::Exception;
};

}  // namespace kov
