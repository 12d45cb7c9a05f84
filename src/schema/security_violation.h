#pragma once

// The refusals of the rights checks. The dataset raises them when an edit,
// insert, delete or post is not allowed; the layers above raise and forward
// them too (the application-server client names them in its replies).

#include "platform/exception.h"

namespace kov::schema {

class ESecurityViolation : public Exception {
 public:
  using Exception::Exception;
};
class ETableSecurityViolation : public ESecurityViolation {
 public:
  using ESecurityViolation::ESecurityViolation;
};

}  // namespace kov::schema
