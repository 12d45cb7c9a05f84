#pragma once

#include "platform/exception.h"

namespace kov {

// Errors of the web request layer (decoding request content and the like).
class EWebBrokerException : public Exception {
 public:
  KOV_ERROR_NAME("EWebBrokerException")
  using Exception::Exception;
};

// A request's form has more fields than the portal decodes.
class EFormFieldLimit : public EWebBrokerException {
 public:
  KOV_ERROR_NAME("EFormFieldLimit")
  KOV_ERROR_CATEGORY(kLimit)
  using EWebBrokerException::EWebBrokerException;
};

}  // namespace kov
