#pragma once

// A failed call of the platform's cryptographic or system interface, and the
// system's text for an error code.

#include <string>

#include "platform/exception.h"

namespace kov {

class EEncryptionException : public Exception {
 public:
  KOV_ERROR_NAME("EEncryptionException")
  using Exception::Exception;
};

}  // namespace kov

namespace kov::platform {

// The system's text for an error code without trailing control characters,
// blanks and full stops, then a blank and the code in decimal.
std::string SysErrorMessageDword(int code);
// Raises EEncryptionException with the text of the thread's last error
// (errno) when the call did not succeed.
void WrapExceptionAroundWincryptFn(bool succeeded);

}  // namespace kov::platform
