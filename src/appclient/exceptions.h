#pragma once

// Errors of the application-server client.

#include <string>

#include "platform/exception.h"
#include "schema/security_violation.h"

namespace kov::appclient {

// The server raised an exception while handling a message; it came back as a
// kind-4 reply with its class name, message and additional text.
class EServerException : public Exception {
 public:
  EServerException(std::string className, std::string message, std::string additional)
      : Exception("SERVER EXCEPTION: " + className + ": " + message),
        fClassName(std::move(className)),
        fExceptionMessage(std::move(message)),
        fExceptionAdditional(std::move(additional)) {}

  const std::string& ExceptionClassName() const { return fClassName; }
  const std::string& ExceptionMessage() const { return fExceptionMessage; }
  const std::string& ExceptionAdditional() const { return fExceptionAdditional; }

 private:
  std::string fClassName;
  std::string fExceptionMessage;
  std::string fExceptionAdditional;
};

using schema::ESecurityViolation;
using schema::ETableSecurityViolation;
class EEntitySecurityViolation : public ETableSecurityViolation {
 public:
  using ETableSecurityViolation::ETableSecurityViolation;
};
class ESkillSecurityViolation : public ESecurityViolation {
 public:
  using ESecurityViolation::ESecurityViolation;
};

// A failed call of the platform's cryptographic or system interface.
class EEncryptionException : public Exception {
 public:
  using Exception::Exception;
};

// The system's text for an error code without trailing control characters,
// blanks and full stops, then a blank and the code in decimal.
std::string SysErrorMessageDword(int code);
// Raises EEncryptionException with the text of the thread's last error
// (errno) when the call did not succeed.
void WrapExceptionAroundWincryptFn(bool succeeded);

class EMessageTooLarge : public Exception {
 public:
  using Exception::Exception;
};

// A message that cannot be a protocol message: a length outside the allowed
// range, a body that does not inflate to what it declares, a batch member
// that runs past its batch.
class EMessageFormatError : public Exception {
 public:
  using Exception::Exception;
};

// A transport failure: a closed peer, a time-out, no data.
class ECommunicationError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace kov::appclient
