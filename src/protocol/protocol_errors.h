#pragma once

// Errors of the message protocol, raised by both ends.

#include <string>

#include "platform/exception.h"

namespace kov::protocol {

// The server raised an exception while handling a message; it came back as a
// kind-4 reply with its class name, message and additional text.
// Not thread-safe: one thread at a time.
class EServerException : public Exception {
 public:
  KOV_ERROR_NAME("EServerException")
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

class EMessageTooLarge : public Exception {
 public:
  KOV_ERROR_NAME("EMessageTooLarge")
  KOV_ERROR_CATEGORY(kLimit)
  using Exception::Exception;
};

// The class name of the server's refusal of a connection or a logon, sent in
// a kind-4 reply; clients also take an older server's misspelling.
inline constexpr const char* kConnectionRejectionClass = "EConnectionRejection";
inline constexpr const char* kConnectionRejectionMisspeltClass = "EConnectionRection";

// Whether a server error refuses the connection (either spelling, any case).
bool IsConnectionRejection(const EServerException& e);

// A message that cannot be a protocol message: a length outside the allowed
// range, a body that does not inflate to what it declares, a batch member
// that runs past its batch.
class EMessageFormatError : public Exception {
 public:
  KOV_ERROR_NAME("EMessageFormatError")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// A transport failure: a closed peer, a time-out, no data.
class ECommunicationError : public Exception {
 public:
  KOV_ERROR_NAME("ECommunicationError")
  KOV_ERROR_CATEGORY(kUnavailable)
  using Exception::Exception;
};

}  // namespace kov::protocol
