#pragma once

// The errors of the server's SQLite backend.

#include <string>

#include "platform/exception.h"

namespace kov::appserver {

// SQLite refused an operation: the message is SQLite's, with the statement
// when there is one.
class ESqliteError : public kov::Exception {
 public:
  KOV_ERROR_NAME("ESqliteError")
  ESqliteError(std::string message, int code) : kov::Exception(std::move(message)), code_(code) {}
  // SQLite's extended result code.
  int Code() const { return code_; }

 private:
  int code_;
};

// A registered Oracle function was given an argument it cannot take (a
// format it does not accept, a text that is no date, a query operator it
// does not know).
class EOracleFunctionError : public kov::Exception {
 public:
  KOV_ERROR_NAME("EOracleFunctionError")
  using kov::Exception::Exception;
};

}  // namespace kov::appserver
