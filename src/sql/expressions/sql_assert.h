#pragma once

#include <string>

#include "platform/exception.h"

namespace kov::sql {

// The platform's assertion failure: an internal rule of a caller was broken
// (a wrong argument count of a macro or function, an index out of range).
class EAssertionFailed : public Exception {
 public:
  KOV_ERROR_NAME("EAssertionFailed")
  using Exception::Exception;
};

// Raises EAssertionFailed with the message when the condition does not hold.
inline void SqlAssert(bool condition, const std::string& message) {
  if (!condition) throw EAssertionFailed(message);
}

}  // namespace kov::sql
