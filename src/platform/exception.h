#pragma once

#include <exception>
#include <string>

namespace kov {

// Base of every error the system raises. The message is the English text the
// user or the log sees, exactly as the raising code words it.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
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
