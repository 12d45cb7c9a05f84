#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace kov::platform {
class StackTrace;
std::shared_ptr<const StackTrace> CaptureExceptionStackTrace();
}  // namespace kov::platform

namespace kov {

// What kind of failure an error is, whatever its class: the web layer maps
// each category to its reply status from one table. A class inherits its
// base's category unless it names its own (KOV_ERROR_CATEGORY).
enum class ErrorCategory : uint8_t {
  kInternal,      // a fault of the system or of a resource it depends on
  kInvalidInput,  // a request or value that cannot be read or is not allowed
  kNotLoggedOn,   // no logged-on user, or a logon that failed
  kRefused,       // the user's rights do not allow it
  kNotFound,      // a named object, class or table does not exist
  kConflict,      // the stored data changed under the request
  kLimit,         // beyond a configured bound
  kUnavailable,   // a peer could not be reached or stopped answering
};

// Gives an error class the name peers and logs see (the server sends it with
// the error), written out so that renaming the C++ class changes nothing on
// the wire. Every class derived from kov::Exception names itself.
#define KOV_ERROR_NAME(name) \
  const char* Name() const noexcept override { return name; }

// Gives an error class (and the classes derived from it) its category.
#define KOV_ERROR_CATEGORY(category) \
  ::kov::ErrorCategory Category() const noexcept override { return ::kov::ErrorCategory::category; }

// Base of every error the system raises. The message is the English text the
// user or the log sees, exactly as the raising code words it. Each carries
// the stack of the thread that built it (see platform/stack_trace.h).
// Thread-safe. Immutable once built.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message)
      : message_(std::move(message)), trace_(platform::CaptureExceptionStackTrace()) {}

  // The error's name (see KOV_ERROR_NAME) and category.
  virtual const char* Name() const noexcept { return "Exception"; }
  virtual ErrorCategory Category() const noexcept { return ErrorCategory::kInternal; }
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  const std::shared_ptr<const platform::StackTrace>& Trace() const noexcept { return trace_; }

 private:
  std::string message_;
  std::shared_ptr<const platform::StackTrace> trace_;
};

}  // namespace kov

namespace kov {

// Raised when an operation that a base class leaves to its descendants is
// called on a type that does not supply it.
class EAbstractError : public Exception {
 public:
  KOV_ERROR_NAME("EAbstractError")
  EAbstractError() : Exception("Abstract Error") {}
};

}  // namespace kov
