#pragma once

#include <exception>
#include <memory>
#include <string>

namespace kov::platform {
class StackTrace;
std::shared_ptr<const StackTrace> CaptureExceptionStackTrace();
}  // namespace kov::platform

namespace kov {

// Base of every error the system raises. The message is the English text the
// user or the log sees, exactly as the raising code words it. Each carries
// the stack of the thread that built it (see platform/stack_trace.h).
// Thread-safe. Immutable once built.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message)
      : message_(std::move(message)), trace_(platform::CaptureExceptionStackTrace()) {}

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
  EAbstractError() : Exception("Abstract Error") {}
};

}  // namespace kov
